// A CS104_Connection with handlers that record everything for assertions.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cs104_connection.h"
#include "sim_process.hpp"

namespace testutil {

struct AsduRecord {
    int type, cot, ca, oa, count;
    bool negative;
    std::vector<std::string> points; // capture::format_point lines
};

class Client {
public:
    Client(const char* host, int port);
    ~Client();
    CS104_Connection con;

    std::vector<AsduRecord> asdus();
    std::vector<int> events();
    std::vector<std::vector<uint8_t>> raw(bool sent);
    // Every APDU in the order seen, with true for the ones sent.
    std::vector<std::pair<bool, std::vector<uint8_t>>> exchange();
    bool has_event(int e);
    // Waits for an ASDU of this type and cause; true when it arrived.
    bool wait_asdu(int type, int cot, std::chrono::milliseconds d = std::chrono::seconds(10));
    size_t point_count();
    void clear();

private:
    std::mutex mu_;
    std::vector<AsduRecord> asdus_;
    std::vector<int> events_;
    std::vector<std::vector<uint8_t>> sent_, received_;
    std::vector<std::pair<bool, std::vector<uint8_t>>> exchange_;
    static bool on_asdu(void* p, int address, CS101_ASDU asdu);
    static void on_event(void* p, CS104_Connection c, CS104_ConnectionEvent e);
    static void on_raw(void* p, uint8_t* msg, int size, bool sent);
};

} // namespace testutil
