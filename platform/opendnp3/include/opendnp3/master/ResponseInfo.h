/*
 * Flags of one response fragment: unsolicited or not, first, and final.
 */
#ifndef OPENDNP3_RESPONSEINFO_H
#define OPENDNP3_RESPONSEINFO_H

namespace opendnp3 {

struct ResponseInfo
{
  ResponseInfo(bool unsolicited, bool fir, bool fin) : unsolicited(unsolicited), fir(fir), fin(fin) {}

  bool unsolicited;
  bool fir;
  bool fin;
};

}

#endif
