/*
 * Cannot be constructed or copied, so no instance of a deriving class can exist.
 */
#ifndef OPENDNP3_STATICONLY_H
#define OPENDNP3_STATICONLY_H

namespace opendnp3 {

class StaticOnly
{
private:
  StaticOnly() = delete;
  StaticOnly(const StaticOnly&) = delete;
  StaticOnly& operator=(const StaticOnly&) = delete;
};

}

#endif
