/*
 * Gives OctetData's byte storage its own type name, forwarding each constructor unchanged to the
 * base.
 */
#ifndef OPENDNP3_OCTETSTRING_H
#define OPENDNP3_OCTETSTRING_H

#include "opendnp3/app/OctetData.h"

namespace opendnp3 {

class OctetString : public OctetData
{
public:
  OctetString() : OctetData() {}
  OctetString(const char* input) : OctetData(input) {}
  OctetString(const Buffer& buffer) : OctetData(buffer) {}
};

}

#endif
