// busweb: serves the link-test page and forwards its JSON-RPC calls to the bus.
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bus_pool.h"
#include "event_stream.h"
#include "http_server.h"
#include "rpc.h"
#include "sessions.h"
#include "settings.h"
#include "static_files.h"

namespace {

void usage(FILE *out)
{
	fprintf(out,
		"Usage: busweb [--listen ADDR:PORT] [--root DIR] [--socket PATH]\n"
		"  --listen  address to listen on (default 127.0.0.1:8080; port 0 picks a free one)\n"
		"  --root    folder of the page (default: share/busweb/www beside the program's folder)\n"
		"  --socket  bus socket (default: UBUS_SOCKET or the system socket)\n"
		"Users, passwords (busweb-passwd), callable methods and limits: UCI package \"busweb\".\n");
}

// For /usr/bin/busweb this gives /usr/bin/../share/busweb/www; readlink does not terminate its
// result, so the length n builds the string, and an unreadable link falls back to the relative
// "www".
std::string default_root()
{
	char exe[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
	if (n <= 0)
		return "www";
	std::string path(exe, static_cast<size_t>(n));
	path = path.substr(0, path.rfind('/'));
	return path + "/../share/busweb/www";
}

bool split_listen(const std::string &text, std::string *addr, int *port)
{
	size_t colon = text.rfind(':');
	if (colon == std::string::npos || colon == 0)
		return false;
	char *end = nullptr;
	long p = strtol(text.c_str() + colon + 1, &end, 10);
	if (*end || end == text.c_str() + colon + 1 || p < 0 || p > 65535)
		return false;
	*addr = text.substr(0, colon);
	*port = static_cast<int>(p);
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	std::string listen = "127.0.0.1:8080", root = default_root(), socket;
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i];
		if (a == "--help" || a == "-h") {
			usage(stdout);
			return 0;
		}
		// Every option takes a value, so a known option given last, or any unknown word, ends with
		// usage and exit code 2.
		if (i + 1 >= argc || (a != "--listen" && a != "--root" && a != "--socket")) {
			usage(stderr);
			return 2;
		}
		(a == "--listen" ? listen : a == "--root" ? root : socket) = argv[++i];
	}
	std::string addr;
	int port = 0;
	if (!split_listen(listen, &addr, &port)) {
		fprintf(stderr, "busweb: bad --listen '%s' (want ADDR:PORT)\n", listen.c_str());
		return 2;
	}

	openlog("busweb", LOG_PID, LOG_DAEMON);
	// Blocked before any thread starts, so that only sigwait below sees them.
	sigset_t stop;
	sigemptyset(&stop);
	sigaddset(&stop, SIGTERM);
	sigaddset(&stop, SIGINT);
	pthread_sigmask(SIG_BLOCK, &stop, nullptr);
	// A write to a closed peer then fails with an error instead of ending the process.
	signal(SIGPIPE, SIG_IGN);

	auto files = busweb::load_static_files(root);
	// The page's entry under "/" is required; without it busweb exits with 1 before touching the
	// bus.
	if (!files.count("/")) {
		fprintf(stderr, "busweb: no index.html in %s\n", root.c_str());
		return 1;
	}
	busweb::Settings st = busweb::load_settings();
	if (st.password_hashes.empty())
		fprintf(stderr, "busweb: no user has a password yet; set one with busweb-passwd USER\n");

	busweb::BusPool bus(socket, st.bus_connections);
	busweb::Sessions sessions;
	// Rpc and EventStream are handed load_settings itself, while the bus pool size and listen
	// limits come from st, read once here.
	busweb::Rpc rpc(bus, sessions, busweb::load_settings);
	busweb::EventStream events(socket, sessions, busweb::load_settings);
	busweb::HttpServer server(rpc, std::move(files));
	server.set_events(&events);
	busweb::ListenOptions lo;
	lo.address = addr;
	lo.port = port;
	lo.max_connections = st.max_connections;
	lo.max_connections_per_address = st.max_connections_per_address;
	lo.head_timeout_s = st.request_head_timeout_s;
	lo.body_timeout_s = st.request_body_timeout_s;
	lo.hostnames = st.hostnames;
	if (!server.start(lo)) {
		fprintf(stderr, "busweb: cannot listen on %s\n", listen.c_str());
		return 1;
	}
	// server.port() reports the port actually bound, which differs from the requested one when 0
	// was asked for.
	printf("busweb: listening on http://%s:%d/\n", addr.c_str(), server.port());
	fflush(stdout);

	int sig = 0;
	// The main thread sleeps here until SIGTERM or SIGINT; leaving main then destroys server,
	// events, rpc, sessions and bus in reverse order of construction.
	sigwait(&stop, &sig);
	// ends the streams, whose readers the server's stop waits for
	events.stop();
	return 0;
}
