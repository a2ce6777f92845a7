/*
 * Classifies a GroupVariation by its properties: absolute or relative timestamps, flags, and event
 * versus static data. The helpers read the group from the high byte and the variation from the low
 * byte of the enum's 16-bit value.
 */
#include "opendnp3/gen/Attributes.h"

namespace opendnp3 {

namespace {

inline uint8_t group_of(GroupVariation gv)
{
  return static_cast<uint8_t>(static_cast<uint16_t>(gv) >> 8);
}

inline uint8_t var_of(GroupVariation gv)
{
  return static_cast<uint8_t>(static_cast<uint16_t>(gv) & 0xFF);
}

}

// An explicit list of the variations that carry an absolute time; every other value gives false.
bool HasAbsoluteTime(GroupVariation gv)
{
  switch (gv)
  {
  case GroupVariation::Group2Var2:
  case GroupVariation::Group4Var2:
  case GroupVariation::Group11Var2:
  case GroupVariation::Group13Var2:
  case GroupVariation::Group21Var5:
  case GroupVariation::Group21Var6:
  case GroupVariation::Group22Var5:
  case GroupVariation::Group22Var6:
  case GroupVariation::Group23Var5:
  case GroupVariation::Group23Var6:
  case GroupVariation::Group32Var3:
  case GroupVariation::Group32Var4:
  case GroupVariation::Group32Var7:
  case GroupVariation::Group32Var8:
  case GroupVariation::Group42Var3:
  case GroupVariation::Group42Var4:
  case GroupVariation::Group42Var7:
  case GroupVariation::Group42Var8:
  case GroupVariation::Group43Var3:
  case GroupVariation::Group43Var4:
  case GroupVariation::Group43Var7:
  case GroupVariation::Group43Var8:
  case GroupVariation::Group50Var1:
  case GroupVariation::Group50Var3:
  case GroupVariation::Group50Var4:
  case GroupVariation::Group51Var1:
  case GroupVariation::Group51Var2:
    return true;
  default:
    return false;
  }
}

bool HasRelativeTime(GroupVariation gv)
{
  return gv == GroupVariation::Group2Var3 || gv == GroupVariation::Group4Var3;
}

bool HasFlags(GroupVariation gv)
{
  uint8_t g = group_of(gv), v = var_of(gv);
  // UNKNOWN and variation 0 never report flags, whatever the group.
  if (gv == GroupVariation::UNKNOWN || v == 0)
    return false;
  switch (g)
  {
  case 1:
  case 3:
  case 10:
    return v == 2;
  case 2:
  case 4:
  case 11:
  case 13:
  case 32:
  case 42:
    return true;
  case 20:
    return v == 1 || v == 2;
  case 21:
  case 22:
  case 23:
    // For example, group 21 variation 5 has flags, while variation 3 does not.
    return v == 1 || v == 2 || v == 5 || v == 6;
  case 30:
    return v == 1 || v == 2 || v == 5 || v == 6;
  case 40:
    // v is at least 1 here, so this covers variations 1 to 4.
    return v <= 4;
  default:
    return false;
  }
}

bool IsEvent(GroupVariation gv)
{
  if (gv == GroupVariation::UNKNOWN || var_of(gv) == 0)
    return false;
  // Once variation 0 and UNKNOWN are excluded, the group alone decides whether the data is an
  // event.
  switch (group_of(gv))
  {
  case 2:
  case 4:
  case 11:
  case 13:
  case 22:
  case 23:
  case 32:
  case 42:
  case 43:
    return true;
  default:
    return false;
  }
}

}
