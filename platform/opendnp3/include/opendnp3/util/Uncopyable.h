#ifndef OPENDNP3_UNCOPYABLE_H
#define OPENDNP3_UNCOPYABLE_H

namespace opendnp3 {

// Private base that forbids copies of the deriving class.
class Uncopyable
{
protected:
  Uncopyable() = default;
  Uncopyable(Uncopyable&&) = default;
  Uncopyable& operator=(Uncopyable&&) = default;
  virtual ~Uncopyable() = default;

private:
  Uncopyable(const Uncopyable&) = delete;
  Uncopyable& operator=(const Uncopyable&) = delete;
};

}

#endif
