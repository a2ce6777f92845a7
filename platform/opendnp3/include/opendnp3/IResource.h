#ifndef OPENDNP3_IRESOURCE_H
#define OPENDNP3_IRESOURCE_H

namespace opendnp3 {

struct IResource
{
  virtual ~IResource() = default;

  // Synchronous, permanent and idempotent.
  virtual void Shutdown() = 0;
};

}

#endif
