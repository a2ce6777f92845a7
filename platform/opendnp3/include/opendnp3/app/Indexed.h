/*
 * Attaches a 16-bit point index to a value of any type. WithIndex builds one with the value type
 * deduced from its argument.
 */
#ifndef OPENDNP3_INDEXED_H
#define OPENDNP3_INDEXED_H

#include <cstdint>

namespace opendnp3 {

template<class T> class Indexed
{
public:
  Indexed(const T& value_, uint16_t index_) : value(value_), index(index_) {}
  Indexed() : value(), index(0) {}

  T value;
  uint16_t index;
};

template<class T> Indexed<T> WithIndex(const T& value, uint16_t index)
{
  return Indexed<T>(value, index);
}

}

#endif
