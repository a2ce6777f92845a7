// libopendnp3.so exports its public API and nothing else: the stack's own
// classes, asio and library template instantiations stay local, so they cannot
// interpose on other copies loaded into the same host process.
#include "run_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Returns an empty string rather than null for an unset variable, so callers can always
// concatenate; with FB_SOURCE_DIR unset the include path becomes one rooted at "/".
std::string env(const char* name)
{
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Every header below dir, recursively.
void headers(const std::string& dir, std::vector<std::string>& out)
{
  // A directory that cannot be opened adds nothing; if the include directory itself fails, the
  // size assertion in the test catches the empty result.
  DIR* d = opendir(dir.c_str());
  if (!d)
    return;
  while (dirent* e = readdir(d))
  {
    std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    std::string path = dir + "/" + name;
    // Entries reported as DT_UNKNOWN take the else branch, so they are added only when their name
    // ends in ".h".
    if (e->d_type == DT_DIR)
      headers(path, out);
    else if (name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0)
      out.push_back(path);
  }
  closedir(d);
}

// Class and free-function names the public headers define at namespace scope
// (forward declarations excluded).
struct PublicNames
{
  std::set<std::string> types, functions;
};

PublicNames public_names(const std::string& include_dir)
{
  PublicNames names;
  std::vector<std::string> files;
  headers(include_dir, files);
  // Matches only whole lines that start at column 0. "class X;" fails because nothing after the
  // name may follow except " final" or " :...", which keeps forward declarations out.
  const std::regex type_decl(R"(^(class|struct) (\w+)( final)?( :.*)?$)");
  // Captures the identifier just before "(" in a declaration that fits on one line and ends in
  // ");".
  const std::regex function_decl(R"(^[\w:<>*& ]+[ *&](\w+)\(.*\);$)");
  for (const auto& f : files)
  {
    std::ifstream in(f);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_match(line, m, type_decl))
        names.types.insert(m[2]);
      else if (std::regex_match(line, m, function_decl))
        names.functions.insert(m[1]);
  }
  return names;
}

// Joins the names with "|" in set order, so {"A","B"} gives "A|B". Captures are \w+ only, so no
// name brings a regex metacharacter into the pattern.
std::string alternatives(const std::set<std::string>& s)
{
  std::string out;
  for (const auto& n : s)
    out += (out.empty() ? "" : "|") + n;
  return out;
}

}

TEST(Exports, OnlyThePublicApiIsExported)
{
  PublicNames api = public_names(env("FB_SOURCE_DIR") + "/platform/opendnp3/include/opendnp3");
  // These floor checks stop a wrong path or broken regexes from passing with an almost empty
  // allow-list; HeaderWriter must not be collected as a public type.
  ASSERT_GT(api.types.size(), 50u);
  ASSERT_TRUE(api.types.count("DNP3Manager") && api.types.count("ISOEHandler") && !api.types.count("HeaderWriter"));
  ASSERT_TRUE(api.functions.count("LogFlagToString") && api.functions.count("IsEvent"));
  // A demangled name passes if it starts with opendnp3::<public type> followed by end, "::" or "<"
  // (optionally after a typeinfo or vtable prefix), or with opendnp3::<public function>(. So
  // "opendnp3::DNP3Manager::AddSerial(...)" passes, while a name such as opendnp3::DNP3ManagerX
  // fails, because "X" follows the type.
  const std::regex allowed("^((typeinfo name for |typeinfo for |vtable for )?opendnp3::(" + alternatives(api.types)
                           + ")($|::|<)|opendnp3::(" + alternatives(api.functions) + ")\\()");

  // -D reads the dynamic table, --defined-only drops imports, and -C demangles so the regex sees
  // C++ names.
  std::string symbols = run_command("nm -D --defined-only -C " + env("FB_LIB_DIR") + "/libopendnp3.so");
  std::istringstream lines(symbols);
  std::vector<std::string> stray;
  std::set<std::string> seen;
  size_t count = 0;
  for (std::string line; std::getline(lines, line);)
  {
    // "ADDRESS TYPE NAME"; absolute symbols (version nodes) have no code behind them.
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type;
    std::getline(fields >> std::ws, name);
    if (type == "A" || name.empty())
      continue;
    ++count;
    // Cutting at "(" lets the required names below match every overload, whatever its parameters.
    seen.insert(name.substr(0, name.find('(')));
    if (!std::regex_search(name, allowed))
      stray.push_back(name);
  }
  ASSERT_GT(count, 100u) << symbols;
  // gtest streams this message only on failure, so stray.front() is reached only when stray is
  // non-empty.
  EXPECT_TRUE(stray.empty()) << stray.size() << " internal names exported, first: " << stray.front();
  for (const char* needed : {"opendnp3::DNP3Manager::DNP3Manager", "opendnp3::DNP3Manager::AddTCPClient",
                             "opendnp3::DNP3Manager::AddSerial", "opendnp3::ChannelStateSpec::to_string",
                             "opendnp3::Header::Range16", "opendnp3::TimeDuration::Milliseconds",
                             "opendnp3::LogFlagToString"})
    EXPECT_TRUE(seen.count(needed)) << needed;
}
