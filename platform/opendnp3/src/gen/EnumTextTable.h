#ifndef OPENDNP3_GEN_ENUMTEXTTABLE_H
#define OPENDNP3_GEN_ENUMTEXTTABLE_H

#include <stdexcept>
#include <string>

namespace opendnp3 {

// One row of an enum's text table; the to_string/from_type helpers of every
// generated enum look their values up in such tables.
template<class E> struct SpecEntry
{
  E value;
  const char* name;
  const char* human;
};

template<class E, size_t N, class T> E spec_from_type(const SpecEntry<E> (&t)[N], T raw, E fallback)
{
  for (const auto& e : t)
    if (static_cast<T>(e.value) == raw)
      return e.value;
  return fallback;
}

// Some enums report unknown values by throwing a pointer, as their users expect.
template<class E, size_t N, class T> E spec_from_type_or_throw(const SpecEntry<E> (&t)[N], T raw)
{
  for (const auto& e : t)
    if (static_cast<T>(e.value) == raw)
      return e.value;
  throw new std::invalid_argument("Unknown value: " + std::to_string(raw));
}

template<class E, size_t N> const char* spec_text(const SpecEntry<E> (&t)[N], E v, bool human, const char* fallback)
{
  for (const auto& e : t)
    if (e.value == v)
      return human ? e.human : e.name;
  return fallback;
}

template<class E, size_t N> E spec_from_string(const SpecEntry<E> (&t)[N], const std::string& s, E fallback)
{
  for (const auto& e : t)
    if (s == e.name)
      return e.value;
  return fallback;
}

template<class E, size_t N> E spec_from_string_or_throw(const SpecEntry<E> (&t)[N], const std::string& s)
{
  for (const auto& e : t)
    if (s == e.name)
      return e.value;
  throw new std::invalid_argument("Unknown value: " + s);
}

}

#endif
