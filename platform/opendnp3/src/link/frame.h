#ifndef OPENDNP3_LINK_FRAME_H
#define OPENDNP3_LINK_FRAME_H

#include <cstddef>
#include <cstdint>

namespace opendnp3 {

enum : uint8_t
{
  LINK_START1 = 0x05,
  LINK_START2 = 0x64,
  LINK_CTRL_DIR = 0x80,
  LINK_CTRL_PRM = 0x40,
  LINK_CTRL_FCB = 0x20,
  LINK_CTRL_FCV = 0x10,
  LINK_CTRL_FUNC = 0x0F,
};

// Link function codes (without the PRM bit).
enum : uint8_t
{
  LINK_PRI_RESET_LINK_STATES = 0,
  LINK_PRI_TEST_LINK_STATES = 2,
  LINK_PRI_CONFIRMED_USER_DATA = 3,
  LINK_PRI_UNCONFIRMED_USER_DATA = 4,
  LINK_PRI_REQUEST_LINK_STATUS = 9,
  LINK_SEC_ACK = 0,
  LINK_SEC_NACK = 1,
  LINK_SEC_LINK_STATUS = 11,
  LINK_SEC_NOT_SUPPORTED = 15,
};

const size_t LINK_HEADER_SIZE = 10;
const size_t LINK_MAX_USER_DATA = 250;
const size_t LINK_MAX_FRAME = 292;
const size_t LINK_BLOCK_SIZE = 16;

// A validated frame; data points at the user data with the block CRCs removed.
struct LinkFrame
{
  uint8_t control;
  uint16_t dest;
  uint16_t src;
  const uint8_t* data;
  size_t len;
};

static inline bool link_ctrl_is_primary(uint8_t ctrl)
{
  return (ctrl & LINK_CTRL_PRM) != 0;
}

static inline uint8_t link_ctrl_func(uint8_t ctrl)
{
  return ctrl & LINK_CTRL_FUNC;
}

static inline size_t link_frame_size(size_t user_len)
{
  return LINK_HEADER_SIZE + user_len + 2 * ((user_len + LINK_BLOCK_SIZE - 1) / LINK_BLOCK_SIZE);
}

// Builds one frame into out (at least link_frame_size(len) bytes); len must be at most 250.
size_t link_frame_build(uint8_t* out, uint8_t control, uint16_t dest, uint16_t src, const uint8_t* data, size_t len);

static inline uint8_t link_ctrl(bool dir, bool prm, bool fcb, bool fcv, uint8_t func)
{
  return static_cast<uint8_t>((dir ? LINK_CTRL_DIR : 0) | (prm ? LINK_CTRL_PRM : 0) | (fcb ? LINK_CTRL_FCB : 0)
                              | (fcv ? LINK_CTRL_FCV : 0) | (func & LINK_CTRL_FUNC));
}

}

#endif
