/*
 * Master handle that joins the request operations with the generic stack controls.
 */
#ifndef OPENDNP3_IMASTER_H
#define OPENDNP3_IMASTER_H

#include "opendnp3/IStack.h"
#include "opendnp3/master/IMasterOperations.h"

namespace opendnp3 {

class IMaster : public IMasterOperations, public IStack
{
public:
  virtual ~IMaster() = default;
};

}

#endif
