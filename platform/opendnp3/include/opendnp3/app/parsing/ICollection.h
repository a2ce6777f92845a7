#ifndef OPENDNP3_ICOLLECTION_H
#define OPENDNP3_ICOLLECTION_H

#include <cstddef>

namespace opendnp3 {

template<class T> class IVisitor
{
public:
  virtual void OnValue(const T& value) = 0;
};

template<class T, class Fun> class FunctorVisitor : public IVisitor<T>
{
public:
  FunctorVisitor(const Fun& fun_) : fun(fun_) {}

  void OnValue(const T& value) final { fun(value); }

private:
  Fun fun;
};

// Values of one object header, decoded on each visit from the received fragment.
// Only valid during the callback that receives it.
template<class T> class ICollection
{
public:
  virtual size_t Count() const = 0;
  virtual void Foreach(IVisitor<T>& visitor) const = 0;

  template<class Fun> void ForeachItem(const Fun& fun) const
  {
    FunctorVisitor<T, Fun> visitor(fun);
    this->Foreach(visitor);
  }

  bool ReadOnlyValue(T& value) const
  {
    if (this->Count() == 1)
    {
      auto assignValue = [&value](const T& item) { value = item; };
      this->ForeachItem(assignValue);
      return true;
    }
    return false;
  }
};

}

#endif
