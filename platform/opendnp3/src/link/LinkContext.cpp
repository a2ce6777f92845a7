/*
 * Runs the link-layer rules for one remote station. on_frame takes frames the parser has already
 * checked, answers primary requests with ACK or LINK_STATUS through send_frame, and passes user
 * data to deliver. Confirmed data is accepted only after RESET_LINK_STATES and is de-duplicated by
 * the alternating FCB. request_status, status_timeout and the secondary-frame branch of on_frame
 * share the waiting_status flag to run the keep-alive exchange, and report its outcome to the
 * optional listener.
 */
#include "link/LinkContext.h"

namespace opendnp3 {

LinkContext::LinkContext(const LinkConfig& cfg, const Logger& logger, BytesFn send_frame, BytesFn deliver)
    : cfg(cfg), logger(logger), send_frame(std::move(send_frame)), deliver(std::move(deliver))
{
}

void LinkContext::reset()
{
  // With secondary_reset cleared, confirmed data and link tests are refused until the remote sends
  // RESET_LINK_STATES again; expected_fcb returns to true, the same value a reset sets.
  secondary_reset = false;
  expected_fcb = true;
  waiting_status = false;
}

void LinkContext::send_secondary(uint8_t func)
{
  uint8_t out[LINK_HEADER_SIZE];
  // Secondary replies have PRM, FCB and FCV clear and no data, so the frame is just the 10-byte
  // header; DIR follows cfg.IsMaster.
  size_t n = link_frame_build(out, link_ctrl(cfg.IsMaster, false, false, false, func), cfg.RemoteAddr, cfg.LocalAddr,
                              nullptr, 0);
  send_frame(out, n);
}

void LinkContext::send_unconfirmed(const uint8_t* data, size_t len)
{
  uint8_t out[LINK_MAX_FRAME];
  // len must be at most LINK_MAX_USER_DATA so the built frame fits LINK_MAX_FRAME.
  size_t n = link_frame_build(out, link_ctrl(cfg.IsMaster, true, false, false, LINK_PRI_UNCONFIRMED_USER_DATA),
                              cfg.RemoteAddr, cfg.LocalAddr, data, len);
  DNP_LOG(logger, flags::LINK_TX, "UNCONFIRMED_USER_DATA dest %u src %u len %zu", cfg.RemoteAddr, cfg.LocalAddr, len);
  send_frame(out, n);
}

void LinkContext::request_status()
{
  uint8_t out[LINK_HEADER_SIZE];
  size_t n = link_frame_build(out, link_ctrl(cfg.IsMaster, true, false, false, LINK_PRI_REQUEST_LINK_STATUS),
                              cfg.RemoteAddr, cfg.LocalAddr, nullptr, 0);
  // While this flag is set, the next secondary frame is taken as the answer, and MasterStack,
  // through awaiting_status, does not start a second request.
  waiting_status = true;
  DNP_LOG(logger, flags::LINK_TX, "REQUEST_LINK_STATUS dest %u src %u", cfg.RemoteAddr, cfg.LocalAddr);
  if (listener)
    listener->OnKeepAliveInitiated();
  send_frame(out, n);
}

bool LinkContext::status_timeout()
{
  if (!waiting_status)
    return false;
  // Returns true only if the request was still unanswered; once a reply has cleared the flag, a
  // late timer changes nothing.
  waiting_status = false;
  DNP_LOG(logger, flags::WARN, "no answer to the link status request");
  if (listener)
    listener->OnKeepAliveFailure();
  return true;
}

void LinkContext::on_frame(const LinkFrame& f)
{
  bool fcb = (f.control & LINK_CTRL_FCB) != 0;
  uint8_t func = link_ctrl_func(f.control);
  // Destinations 0xFFFD and above are treated as broadcast.
  bool broadcast = f.dest >= 0xFFFD;
  if (!link_ctrl_is_primary(f.control))
  {
    DNP_LOG(logger, flags::LINK_RX, "secondary function %u from %u", func, f.src);
    // A secondary frame with no status request outstanding is counted and dropped. One arriving
    // while waiting ends the wait, but only LINK_STATUS counts as keep-alive success, so an ACK or
    // NACK clears the flag with no listener call.
    if (!waiting_status)
    {
      ++unexpected;
      return;
    }
    waiting_status = false;
    if (func == LINK_SEC_LINK_STATUS && listener)
      listener->OnKeepAliveSuccess();
    return;
  }
  DNP_LOG(logger, flags::LINK_RX, "primary function %u from %u len %zu", func, f.src, f.len);
  // Broadcast is accepted only for user data; a broadcast reset, test or status request is counted
  // and gets no reply.
  if (broadcast && func != LINK_PRI_UNCONFIRMED_USER_DATA && func != LINK_PRI_CONFIRMED_USER_DATA)
  {
    ++unexpected;
    return;
  }
  switch (func)
  {
  case LINK_PRI_UNCONFIRMED_USER_DATA:
    deliver(f.data, f.len);
    break;
  case LINK_PRI_CONFIRMED_USER_DATA:
    if (!secondary_reset)
    {
      ++unexpected;  // no reset yet: ignored without reply
      break;
    }
    // Broadcast confirmed data is never acknowledged, yet it is still delivered when its FCB
    // matches.
    if (!broadcast)
      send_secondary(LINK_SEC_ACK);
    // With expected_fcb true, a frame with FCB 1 is delivered and the expectation flips to false.
    // A retransmission still carrying FCB 1 is acknowledged again but not delivered twice.
    if (fcb == expected_fcb)
    {
      expected_fcb = !expected_fcb;
      deliver(f.data, f.len);
    }
    break;
  case LINK_PRI_RESET_LINK_STATES:
    secondary_reset = true;
    // A reset restarts the FCB sequence, so the next confirmed frame must carry FCB 1.
    expected_fcb = true;
    send_secondary(LINK_SEC_ACK);
    break;
  case LINK_PRI_TEST_LINK_STATES:
    // Test frames follow the same FCB rule as data, but here a repeated FCB gets no ACK at all.
    if (!secondary_reset)
      ++unexpected;
    else if (fcb == expected_fcb)
    {
      expected_fcb = !expected_fcb;
      send_secondary(LINK_SEC_ACK);
    }
    break;
  case LINK_PRI_REQUEST_LINK_STATUS:
    // Answered whether or not the link has been reset.
    send_secondary(LINK_SEC_LINK_STATUS);
    break;
  default:
    break;
  }
}

}
