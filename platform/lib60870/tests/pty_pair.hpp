// A pseudo-terminal pair linked by socat in its own temp dir: the two ends
// of a serial line for a master and a simulated station.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sim_process.hpp"

namespace testutil {

inline bool have_socat() { return access("/usr/bin/socat", X_OK) == 0; }

struct PtyPair {
    std::string dir, master, slave;
    std::unique_ptr<Process> socat;
    PtyPair()
    {
        std::string tmpl = std::filesystem::temp_directory_path() / "iec101-XXXXXX";
        dir = mkdtemp(tmpl.data());
        master = dir + "/master";
        slave = dir + "/slave";
        socat = std::make_unique<Process>(
            "/usr/bin/socat", std::vector<std::string>{"pty,raw,echo=0,link=" + master, "pty,raw,echo=0,link=" + slave});
        struct stat st;
        EXPECT_TRUE(wait_for([&] { return stat(master.c_str(), &st) == 0 && stat(slave.c_str(), &st) == 0; }));
    }
    ~PtyPair()
    {
        socat.reset();
        unlink(master.c_str());
        unlink(slave.c_str());
        rmdir(dir.c_str());
    }
};

} // namespace testutil
