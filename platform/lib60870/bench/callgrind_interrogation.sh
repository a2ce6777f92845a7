#!/usr/bin/env bash
# Instructions the client process spends on one station interrogation of
# 1000 short floats with CP56 time (M_ME_TF_1) over 104 on loopback, counted
# by callgrind, beside the 0.60 M target. The client runs 1 and 11
# interrogations on one connection; the difference / 10 leaves out start-up
# and connection set-up.
# Usage: platform/lib60870/bench/callgrind_interrogation.sh [BUILD_DIR]
# (BUILD_DIR configured with -DFB_BENCH=ON; default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bin=$build/bin
target_m=0.60
for p in "$bin/iec104-server" "$bin/cp56-interrogation-client"; do
  [ -x "$p" ] || { echo "missing $p: build with -DFB_BENCH=ON" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "valgrind is missing (scripts/setup installs it)" >&2; exit 2; }

work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A free loopback port: let the kernel pick one, then hand it to the server.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$bin/iec104-server" --listen "127.0.0.1:$port" --type 36 --count 1000 >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q listening "$work/server.log" && break
  sleep 0.05
done
grep -q listening "$work/server.log" || { echo "server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

count() { # rounds -> instructions (Ir) of the whole client process
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.$1" \
    "$bin/cp56-interrogation-client" 127.0.0.1 "$port" "$1" >"$work/client.$1" 2>"$work/valgrind.$1" ||
    { cat "$work/client.$1" "$work/valgrind.$1" >&2; exit 1; }
  grep -q "^$(( $1 * 1000 )) objects" "$work/client.$1" ||
    { echo "client did not decode $(( $1 * 1000 )) objects per run:" >&2; cat "$work/client.$1" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$work/cg.$1"
}
one=$(count 1)
eleven=$(count 11)
awk -v a="$one" -v b="$eleven" -v t="$target_m" 'BEGIN {
  per = (b - a) / 10 / 1e6
  printf "client instructions per 1000-float CP56 interrogation: %.2f M (target %.2f M, ratio %.2f)\n", per, t, per / t
  printf "whole client process: %.2f M for 1 round, %.2f M for 11 rounds\n", a / 1e6, b / 1e6
}'
