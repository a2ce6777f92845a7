/*
 * Maps each Error to a fixed message, and any value outside the three to "unknown error".
 * DNP3Error's what() is that message; the two-argument form appends ": " and the system error's
 * text.
 */
#ifndef OPENDNP3_ERRORCODES_H
#define OPENDNP3_ERRORCODES_H

#include <stdexcept>
#include <string>
#include <system_error>

namespace opendnp3 {

enum class Error : int
{
  SHUTTING_DOWN,
  NO_TLS_SUPPORT,
  UNABLE_TO_BIND_SERVER
};

struct ErrorSpec
{
  static std::string to_string(Error err)
  {
    switch (err)
    {
    case Error::SHUTTING_DOWN:
      return "The operation was requested while the resource was shutting down";
    case Error::NO_TLS_SUPPORT:
      return "Not built with TLS support";
    case Error::UNABLE_TO_BIND_SERVER:
      return "Unable to bind server to the specified port";
    default:
      return "unknown error";
    }
  }
};

class DNP3Error final : public std::runtime_error
{
public:
  explicit DNP3Error(Error err) : std::runtime_error(ErrorSpec::to_string(err)) {}
  DNP3Error(Error err, std::error_code& ec) : std::runtime_error(ErrorSpec::to_string(err) + ": " + ec.message()) {}
};

}

#endif
