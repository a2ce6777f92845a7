/*
 * Turns simulator settings, each a key followed by words, into fields of a sim_options. A table of
 * rules gives each key its minimum number of following words and a function that parses and stores
 * them. options_apply checks the word count and dispatches to the rule with the matching key.
 * options_load_file sends a file through the same path line by line, dropping text after '#' and
 * splitting on whitespace, and stops at the first error with the path and line number in front.
 */
#include "options.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using words_t = std::vector<std::string>;

// Base 0 lets strtoul read hex with 0x and octal with a leading 0; trailing characters or a value
// over max fail, and out is written only on success.
bool to_uint(const std::string& s, unsigned long max, unsigned long& out)
{
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  // For an empty string strtoul leaves end on the terminator and returns 0, so only the empty()
  // test rejects it.
  if (s.empty() || *end || v > max)
    return false;
  out = v;
  return true;
}

struct rule
{
  const char* key;
  size_t args;  // words after the key, at least
  std::string (*apply)(sim_options&, const words_t&);
};

// Each use makes a rule needing one word; the value is bounded by max and cast to the field's own
// type, e.g. address accepts up to 0xFFEF into its uint16_t.
#define UINT_RULE(key, field, max)                                     \
  {                                                                    \
    key, 1, [](sim_options& o, const words_t& w) -> std::string {      \
      unsigned long v;                                                 \
      if (!to_uint(w[1], max, v))                                      \
        return std::string("bad number for ") + key + ": " + w[1];     \
      o.field = static_cast<decltype(o.field)>(v);                     \
      return "";                                                       \
    }                                                                  \
  }

// Arguments after the fault name are checked here, so a fault with too few or bad numbers, such as
// 'fault delay', ends in 'unknown fault: delay'.
std::string apply_fault(sim_options& o, const words_t& w)
{
  const std::string& f = w[1];
  unsigned long a = 0, b = 0;
  if (f == "silence")
    o.silence = true;
  else if (f == "garbage")
    o.garbage = true;
  else if (f == "disconnect-mid")
    o.disconnect_mid = true;
  else if (f == "delay" && w.size() > 2 && to_uint(w[2], 600000, a))
    o.delay_ms = static_cast<unsigned>(a);
  else if (f == "comm-lost" && w.size() > 3 && to_uint(w[2], 255, a) && to_uint(w[3], 65535, b))
    o.settings.push_back({static_cast<int>(a), static_cast<unsigned>(b), "", 0x04});
  else if (f == "tag-error" && w.size() > 2 && to_uint(w[2], 65535, a))
    o.settings.push_back({110, static_cast<unsigned>(a), "Tag read error", -1});
  else
    return "unknown fault: " + f;
  return "";
}

std::string apply_variation(sim_options& o, const words_t& w)
{
  unsigned long g, v;
  // The rule guarantees w[2]; the 255 bound keeps g inside the 256-entry variation array.
  if (!to_uint(w[1], 255, g) || !to_uint(w[2], 255, v))
    return "bad variation setting";
  o.variation[g] = static_cast<int>(v);
  return "";
}

std::string apply_point(sim_options& o, const words_t& w)
{
  unsigned long g, i, f = 0;
  // The fifth word, flags, is optional; without it flags stay -1. The value is a single word
  // because lines are split on whitespace.
  if (!to_uint(w[1], 255, g) || !to_uint(w[2], 65535, i) || (w.size() > 4 && !to_uint(w[4], 255, f)))
    return "bad point setting";
  o.settings.push_back({static_cast<int>(g), static_cast<unsigned>(i), w[3], w.size() > 4 ? static_cast<int>(f) : -1});
  return "";
}

// Only the minimum count is checked, so extra words after a rule's arguments are ignored.
const rule rules[] = {
    {"tcp", 1, [](sim_options& o, const words_t& w) -> std::string { o.tcp = w[1]; return ""; }},
    {"serial", 1, [](sim_options& o, const words_t& w) -> std::string { o.serial = w[1]; return ""; }},
    UINT_RULE("address", address, 0xFFEF),
    UINT_RULE("master", master, 0xFFEF),
    UINT_RULE("points", points, 65535),
    UINT_RULE("fragment", fragment, 65535),
    UINT_RULE("change-ms", change_ms, 3600000),
    UINT_RULE("unsol-ms", unsol_ms, 3600000),
    {"unsol-always", 0, [](sim_options& o, const words_t&) -> std::string { o.unsol_always = true; return ""; }},
    {"no-restart-iin", 0, [](sim_options& o, const words_t&) -> std::string { o.restart_iin = false; return ""; }},
    {"fault", 1, apply_fault},
    {"variation", 2, apply_variation},
    {"point", 3, apply_point},
};

}

std::string options_apply(sim_options& o, const words_t& words)
{
  // A blank or comment-only line gives no words and counts as success.
  if (words.empty())
    return "";
  for (const rule& r : rules)
  {
    if (words[0] != r.key)
      continue;
    if (words.size() < r.args + 1)
      return std::string("missing value for ") + r.key;
    return r.apply(o, words);
  }
  return "unknown setting: " + words[0];
}

std::string options_load_file(sim_options& o, const std::string& path)
{
  std::ifstream in(path);
  if (!in)
    return "cannot read " + path;
  std::string line;
  unsigned n = 0;
  while (std::getline(in, line))
  {
    ++n;
    // A '#' anywhere ends the line, so no value can contain one.
    if (auto hash = line.find('#'); hash != std::string::npos)
      line.erase(hash);
    std::istringstream ss(line);
    words_t w;
    for (std::string word; ss >> word;)
      w.push_back(word);
    std::string err = options_apply(o, w);
    if (!err.empty())
      return path + ":" + std::to_string(n) + ": " + err;
  }
  return "";
}
