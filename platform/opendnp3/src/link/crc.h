#ifndef OPENDNP3_LINK_CRC_H
#define OPENDNP3_LINK_CRC_H

#include <cstddef>
#include <cstdint>

namespace opendnp3 {

// CRC-16/DNP: reflected polynomial 0xA6BC, initial 0, result complemented.
uint16_t crc_dnp(const uint8_t* data, size_t len);

// Appends the CRC of data[0..len) low byte first at data[len].
void crc_dnp_append(uint8_t* data, size_t len);

// True when data[len..len+2) holds the CRC of data[0..len).
bool crc_dnp_check(const uint8_t* data, size_t len);

}

#endif
