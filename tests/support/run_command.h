// Test support: run a shell command and collect what it prints.
#ifndef FB_TEST_RUN_COMMAND_H
#define FB_TEST_RUN_COMMAND_H

#include <cstdio>
#include <string>

// Standard output of `sh -c cmd`; empty when it cannot be started.
inline std::string run_command(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

#endif
