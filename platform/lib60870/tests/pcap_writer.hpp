// Writes an APDU exchange as a pcap file of one TCP connection (Ethernet,
// IPv4, TCP, one segment per APDU) so that a protocol analyser can decode it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

struct Segment {
    bool fromClient;
    std::vector<uint8_t> payload;
};

bool write_pcap(const std::string& path, const std::vector<Segment>& segments, uint16_t serverPort);

} // namespace testutil
