#ifndef OPENDNP3_IMASTERSCAN_H
#define OPENDNP3_IMASTERSCAN_H

namespace opendnp3 {

// Handle of a periodic scan.
class IMasterScan
{
public:
  virtual ~IMasterScan() = default;

  // Run the scan as soon as possible.
  virtual void Demand() = 0;
};

}

#endif
