/*
 * Builds a classic pcap file by hand. It writes a global header in host byte order, then one
 * record per segment whose frame is a zeroed Ethernet header, an IPv4 header and a TCP header,
 * with the payload appended. Fields inside the frame go through put16 and put32 in network byte
 * order, while file and record headers use raw writes in native order. Both ends use the loopback
 * address, and each direction keeps its own sequence number, so acknowledgements follow the octets
 * the other side has sent.
 */
#include "pcap_writer.hpp"

#include <cstdio>

namespace testutil {

namespace {

// Writes big-endian, as IP and TCP fields require; the caller must have sized b so that at + 1 is
// in range.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = (uint8_t)(v >> 8);
    b[at + 1] = (uint8_t)v;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put16(b, at, (uint16_t)(v >> 16));
    put16(b, at + 2, (uint16_t)v);
}

// One's-complement sum of 16-bit big-endian words, folded until no carry remains, then inverted;
// it is called while the checksum field is still zero, because the sum must not include it.
uint16_t ip_checksum(const uint8_t* p, size_t n)
{
    uint32_t s = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        s += (uint32_t)(p[i] << 8 | p[i + 1]);
    while (s >> 16)
        s = (s & 0xffff) + (s >> 16);
    return (uint16_t)~s;
}

template <typename T> void raw(FILE* f, T v) { fwrite(&v, sizeof(v), 1, f); }

} // namespace

bool write_pcap(const std::string& path, const std::vector<Segment>& segments, uint16_t serverPort)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    raw<uint32_t>(f, 0xa1b2c3d4); // native byte order, microseconds
    // Format version 2.4, with zero time zone offset and accuracy, and a snap length of 65535.
    raw<uint16_t>(f, 2);
    raw<uint16_t>(f, 4);
    raw<int32_t>(f, 0);
    raw<uint32_t>(f, 0);
    raw<uint32_t>(f, 65535);
    raw<uint32_t>(f, 1); // Ethernet

    const uint16_t clientPort = 40000;
    uint32_t seq[2] = {1000, 5000}; // client, server
    uint32_t usec = 0;
    for (const auto& s : segments) {
        std::vector<uint8_t> p(14 + 20 + 20, 0);
        p[12] = 0x08; // IPv4
        size_t ip = 14, tcp = 34;
        p[ip] = 0x45;
        put16(p, ip + 2, (uint16_t)(20 + 20 + s.payload.size()));
        p[ip + 8] = 64;
        p[ip + 9] = 6;
        put32(p, ip + 12, 0x7f000001);
        put32(p, ip + 16, 0x7f000001);
        put16(p, ip + 10, ip_checksum(&p[ip], 20));
        int me = s.fromClient ? 0 : 1;
        put16(p, tcp, s.fromClient ? clientPort : serverPort);
        put16(p, tcp + 2, s.fromClient ? serverPort : clientPort);
        // Sequence is this side's next octet and acknowledgement the other side's: after a
        // 10-octet client segment seq[0] is 1010, and the next server segment acknowledges 1010.
        put32(p, tcp + 4, seq[me]);
        put32(p, tcp + 8, seq[1 - me]);
        p[tcp + 12] = 0x50;
        p[tcp + 13] = 0x18; // PSH, ACK
        put16(p, tcp + 14, 65535);
        p.insert(p.end(), s.payload.begin(), s.payload.end());
        seq[me] += (uint32_t)s.payload.size();

        // Timestamps only need to rise: each record is 1 ms after the one before, and the seconds
        // field stays at zero.
        usec += 1000;
        raw<uint32_t>(f, 0);
        raw<uint32_t>(f, usec);
        raw<uint32_t>(f, (uint32_t)p.size());
        raw<uint32_t>(f, (uint32_t)p.size());
        fwrite(p.data(), 1, p.size(), f);
    }
    return fclose(f) == 0;
}

} // namespace testutil
