#ifndef OPENDNP3_LINKSTATISTICS_H
#define OPENDNP3_LINKSTATISTICS_H

#include <cstddef>
#include <cstdint>

namespace opendnp3 {

// Counters of one channel, cumulative for its whole life.
struct LinkStatistics
{
  // Frame parser shared by every stack on the channel.
  struct Parser
  {
    size_t numHeaderCrcError = 0;
    size_t numBodyCrcError = 0;
    size_t numLinkFrameRx = 0;
    size_t numBadLength = 0;
    size_t numBadFunctionCode = 0;
    size_t numBadFCV = 0;
    size_t numBadFCB = 0;
  };

  // The port or socket.
  struct Channel
  {
    size_t numOpen = 0;
    size_t numOpenFail = 0;
    size_t numClose = 0;
    size_t numBytesRx = 0;
    size_t numBytesTx = 0;
    size_t numLinkFrameTx = 0;
  };

  LinkStatistics() = default;
  LinkStatistics(const Channel& channel, const Parser& parser) : channel(channel), parser(parser) {}

  Channel channel;
  Parser parser;
};

}

#endif
