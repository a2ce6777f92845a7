/*
 * Log filtering works by bit masks. Each LogLevel holds one bit, and LogLevels ORs levels into one
 * int32_t mask that is_set tests against. The flags chain from EVENT = 1, and each next() doubles
 * the value, so ERR = 2, WARN = 4, INFO = 8, and APP_HEX_TX, seventeenth in line, is 0x10000. The
 * levels presets combine flags; NORMAL works out to 0x0F.
 */
#ifndef OPENDNP3_LOGLEVELS_H
#define OPENDNP3_LOGLEVELS_H

#include <cstdint>

namespace opendnp3 {

struct ModuleId
{
  ModuleId() = default;
  explicit ModuleId(int32_t level) : value(level) {}

  int32_t value = 0;
};

struct LogLevel
{
  LogLevel() = default;
  explicit LogLevel(int32_t level) : value(level) {}

  /* Shifts the bit left by one and returns a new level, leaving this one unchanged. */
  LogLevel next() const { return LogLevel(value << 1); }
  bool operator==(const LogLevel& other) const { return value == other.value; }

  int32_t value = 0;
};

class LogLevels
{
public:
  LogLevels() = default;
  explicit LogLevels(int32_t levels) : levels(levels) {}
  /* Implicit, so a single LogLevel can stand wherever a LogLevels is expected, as in the presets
     below. */
  LogLevels(LogLevel level) : levels(level.value) {}

  static LogLevels none() { return LogLevels(0); }
  /* ~0 sets all 32 bits, including bits that no flag uses. */
  static LogLevels everything() { return LogLevels(~0); }

  /* True when the level shares any bit with the mask; for a level holding several bits, one shared
     bit is enough. */
  bool is_set(const LogLevel& level) const { return (level.value & levels) != 0; }
  LogLevels operator~() const { return LogLevels(~levels); }

  LogLevels& operator|=(const LogLevel& other)
  {
    levels |= other.value;
    return *this;
  }
  LogLevels operator|(const LogLevel& other) const { return LogLevels(levels | other.value); }
  LogLevels& operator|=(const LogLevels& other)
  {
    levels |= other.levels;
    return *this;
  }
  LogLevels operator|(const LogLevels& other) const { return LogLevels(levels | other.levels); }

  int32_t get_value() const { return levels; }

private:
  int32_t levels = 0;
};

namespace flags {

const LogLevel EVENT = LogLevel(1);
const LogLevel ERR = EVENT.next();
const LogLevel WARN = ERR.next();
const LogLevel INFO = WARN.next();
const LogLevel DBG = INFO.next();
const LogLevel LINK_RX = DBG.next();
const LogLevel LINK_RX_HEX = LINK_RX.next();
const LogLevel LINK_TX = LINK_RX_HEX.next();
const LogLevel LINK_TX_HEX = LINK_TX.next();
const LogLevel TRANSPORT_RX = LINK_TX_HEX.next();
const LogLevel TRANSPORT_TX = TRANSPORT_RX.next();
const LogLevel APP_HEADER_RX = TRANSPORT_TX.next();
const LogLevel APP_HEADER_TX = APP_HEADER_RX.next();
const LogLevel APP_OBJECT_RX = APP_HEADER_TX.next();
const LogLevel APP_OBJECT_TX = APP_OBJECT_RX.next();
const LogLevel APP_HEX_RX = APP_OBJECT_TX.next();
const LogLevel APP_HEX_TX = APP_HEX_RX.next();

}

namespace levels {

const LogLevels NOTHING = LogLevels::none();
const LogLevels ALL = LogLevels::everything();
const LogLevels NORMAL = NOTHING | flags::WARN | flags::ERR | flags::EVENT | flags::INFO;
const LogLevels ALL_APP_COMMS = NOTHING | flags::APP_HEADER_RX | flags::APP_HEADER_TX | flags::APP_OBJECT_RX
    | flags::APP_OBJECT_TX | flags::APP_HEX_RX | flags::APP_HEX_TX;
/* Holds the application, link and transport flags, but not LINK_RX_HEX or LINK_TX_HEX. */
const LogLevels ALL_COMMS
    = ALL_APP_COMMS | flags::LINK_RX | flags::LINK_TX | flags::TRANSPORT_RX | flags::TRANSPORT_TX;

}

const char* LogFlagToString(const LogLevel& flag);

}

#endif
