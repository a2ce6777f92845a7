/*
 * Converts LinkFunction between the enum, a byte and name text with linear scans of one table. It
 * returns INVALID or "INVALID" whenever no row matches. The PRI_ and SEC_ prefixes are part of the
 * names, so from_string needs them verbatim.
 */
#include "opendnp3/gen/LinkFunction.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// Each lookup returns the first row whose value or name matches, so the order below only matters
// if values repeat.
const SpecEntry<LinkFunction> entries[] = {
    {LinkFunction::PRI_RESET_LINK_STATES, "PRI_RESET_LINK_STATES", "PRI_RESET_LINK_STATES"},
    {LinkFunction::PRI_TEST_LINK_STATES, "PRI_TEST_LINK_STATES", "PRI_TEST_LINK_STATES"},
    {LinkFunction::PRI_CONFIRMED_USER_DATA, "PRI_CONFIRMED_USER_DATA", "PRI_CONFIRMED_USER_DATA"},
    {LinkFunction::PRI_UNCONFIRMED_USER_DATA, "PRI_UNCONFIRMED_USER_DATA", "PRI_UNCONFIRMED_USER_DATA"},
    {LinkFunction::PRI_REQUEST_LINK_STATUS, "PRI_REQUEST_LINK_STATUS", "PRI_REQUEST_LINK_STATUS"},
    {LinkFunction::SEC_ACK, "SEC_ACK", "SEC_ACK"},
    {LinkFunction::SEC_NACK, "SEC_NACK", "SEC_NACK"},
    {LinkFunction::SEC_LINK_STATUS, "SEC_LINK_STATUS", "SEC_LINK_STATUS"},
    {LinkFunction::SEC_NOT_SUPPORTED, "SEC_NOT_SUPPORTED", "SEC_NOT_SUPPORTED"},
    {LinkFunction::INVALID, "INVALID", "INVALID"},
};

}

uint8_t LinkFunctionSpec::to_type(LinkFunction arg)
{
  return static_cast<uint8_t>(arg);
}

LinkFunction LinkFunctionSpec::from_type(uint8_t arg)
{
  // A byte matching none of the listed values comes back as INVALID rather than as an exception.
  return spec_from_type(entries, arg, LinkFunction::INVALID);
}

char const* LinkFunctionSpec::to_string(LinkFunction arg)
{
  return spec_text(entries, arg, false, "INVALID");
}

char const* LinkFunctionSpec::to_human_string(LinkFunction arg)
{
  return spec_text(entries, arg, true, "INVALID");
}

LinkFunction LinkFunctionSpec::from_string(const std::string& arg)
{
  return spec_from_string(entries, arg, LinkFunction::INVALID);
}

}
