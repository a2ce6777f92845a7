#ifndef OPENDNP3_IPENDPOINT_H
#define OPENDNP3_IPENDPOINT_H

#include <cstdint>
#include <string>

namespace opendnp3 {

struct IPEndpoint
{
  IPEndpoint(const std::string& address, uint16_t port) : address(address), port(port) {}

  static IPEndpoint AllAdapters(uint16_t port) { return IPEndpoint("0.0.0.0", port); }
  static IPEndpoint Localhost(uint16_t port) { return IPEndpoint("127.0.0.1", port); }

  std::string address;
  uint16_t port;
};

}

#endif
