// The platform's C libraries export their public API and nothing else: an
// internal name in the dynamic symbol table would interpose on (or be
// interposed by) a same-named symbol of another library in the host process.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

std::string env(const char* name)
{
    // An unset variable gives "", so the paths built from it point at the wrong place; the first
    // test catches this through its empty-header and empty-symbol asserts.
    const char* v = getenv(name);
    return v ? v : "";
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Defined dynamic symbols, without the toolchain's own (leading '_').
std::set<std::string> exported(const std::string& lib)
{
    std::set<std::string> names;
    // With -P, each line starts with the symbol name followed by a space. stderr is discarded, so
    // a missing library gives an empty set.
    std::istringstream out(run_command("nm -D --defined-only -P '" + lib + "' 2>/dev/null"));
    std::string line;
    while (std::getline(out, line)) {
        std::string name = line.substr(0, line.find(' '));
        // Drops toolchain names such as _init and _fini.
        if (!name.empty() && name[0] != '_')
            names.insert(name);
    }
    return names;
}

// Every identifier in a text.
std::set<std::string> words(const std::string& text)
{
    std::set<std::string> out;
    std::string w;
    // The appended space flushes the last word. Any run of letters, digits and underscores counts,
    // including words in comments, so a name mentioned only in a header comment also counts as
    // declared.
    for (char c : text + " ") {
        if (isalnum((unsigned char)c) || c == '_') {
            w += c;
        } else if (!w.empty()) {
            out.insert(w);
            w.clear();
        }
    }
    return out;
}

struct Library {
    const char* file;
    std::vector<const char*> headers; // relative to the build's include root
};

// The second test uses libraries[0] as the lib60870 entry, so it must stay first.
const Library libraries[] = {
    {"liblib60870.so",
     {"lib60870/cs101_information_objects.h", "lib60870/cs101_master.h", "lib60870/cs104_connection.h",
      "lib60870/hal_base.h", "lib60870/hal_serial.h", "lib60870/hal_thread.h", "lib60870/hal_time.h",
      "lib60870/iec60870_common.h", "lib60870/iec60870_master.h", "lib60870/link_layer_parameters.h",
      "lib60870/tls_config.h"}},
    {"libubox.so",
     {"libubox/avl.h", "libubox/blob.h", "libubox/blobmsg.h", "libubox/list.h", "libubox/uloop.h",
      "libubox/utils.h"}},
    {"libblobmsg_json.so", {"libubox/blobmsg_json.h"}},
    {"libuci.so", {"uci.h", "uci_config.h"}},
    {"libucix.so", {"ucix.h"}},
    {"libcfgx.so", {"cfgx.h"}},
    {"libltermios.so", {"ltermios.h"}},
    {"libtag.so", {"tag.h"}},
    {"liblogger.so", {"logger.h"}},
};

TEST(Exports, EveryExportedNameIsDeclaredInAPublicHeader)
{
    for (auto& lib : libraries) {
        SCOPED_TRACE(lib.file);
        std::string headers;
        for (auto* h : lib.headers) {
            std::string text = read_file(env("FB_INCLUDE_DIR") + "/" + h);
            ASSERT_FALSE(text.empty()) << h;
            headers += text;
        }
        auto declared = words(headers);
        auto names = exported(env("FB_LIB_DIR") + "/" + lib.file);
        ASSERT_FALSE(names.empty()) << "nm found no symbols";
        for (auto& name : names)
            EXPECT_TRUE(declared.count(name)) << name << " is exported";
    }
}

TEST(Exports, Lib60870ExportsEveryDeclaredFunction)
{
    std::string headers;
    for (auto* h : libraries[0].headers)
        headers += read_file(env("FB_INCLUDE_DIR") + "/" + h);
    auto names = exported(env("FB_LIB_DIR") + "/liblib60870.so");
    // Matches a name with a letter first and an underscore after the first run of letters and
    // digits, followed by "(", e.g. "CS104_Connection_connect(". Such a name in a comment or macro
    // also counts as declared.
    std::regex decl("\\b([A-Za-z][A-Za-z0-9]*_[A-Za-z0-9_]+)\\s*\\(");
    int declared = 0;
    // declared counts every match, so names matched more than once are counted each time.
    for (std::sregex_iterator it(headers.begin(), headers.end(), decl), end; it != end; ++it, declared++)
        EXPECT_TRUE(names.count((*it)[1])) << (*it)[1] << " is declared but not exported";
    // The lower bound fails the test if the headers could not be read or the pattern stopped
    // matching.
    EXPECT_GT(declared, 250);
    // Internal names of the stack stay local.
    for (const char* internal : {"link_write", "io_init", "ft12_read", "master_find_station", "Socket_read",
                                 "cs104_send_asdu_locked", "apl_command_asdu"})
        EXPECT_FALSE(names.count(internal)) << internal;
}

} // namespace
