/*
 * Maps object groups to the point table they read and whether they are event forms, and builds and
 * updates the simulated point database. points_init fills every table with count points whose
 * values follow the index. points_tick changes only index 0 of the counter, analog and binary
 * tables and returns a mask of the tables it changed.
 */
#include "points.h"

namespace {

struct group_map
{
  int group;
  point_type type;
  bool event;
};

// Lookups take the first match, and each group appears once; a type's static group is its first
// non-event entry.
const group_map groups[] = {
    {1, PT_BINARY, false},   {2, PT_BINARY, true},  {3, PT_DOUBLE, false}, {4, PT_DOUBLE, true},
    {10, PT_BOUT, false},    {11, PT_BOUT, true},   {13, PT_BOUT, true},   {20, PT_COUNTER, false},
    {22, PT_COUNTER, true},  {21, PT_FROZEN, false}, {23, PT_FROZEN, true}, {30, PT_ANALOG, false},
    {32, PT_ANALOG, true},   {40, PT_AOUT, false},  {42, PT_AOUT, true},   {43, PT_AOUT, true},
    {110, PT_OCTETS, false}, {111, PT_OCTETS, true}, {50, PT_TIMEINT, false},
};

}

int point_type_group(point_type t)
{
  for (const auto& g : groups)
    if (g.type == t && !g.event)
      return g.group;
  return -1;
}

// Unknown groups give -1; known ones return the table index as an int.
int point_type_of_group(int group)
{
  for (const auto& g : groups)
    if (g.group == group)
      return g.type;
  return -1;
}

bool group_is_event(int group)
{
  for (const auto& g : groups)
    if (g.group == group)
      return g.event;
  // Unknown groups count as static.
  return false;
}

void points_init(point_db& db, unsigned count, uint64_t now_ms)
{
  for (int t = 0; t < PT_COUNT; ++t)
  {
    db.tables[t].assign(count, point());
    for (unsigned i = 0; i < count; ++i)
    {
      point& p = db.tables[t][i];
      p.time = now_ms;
      switch (t)
      {
      // Values follow the index; at index 3 a binary is 1, a double 2, a counter 103 and an analog
      // 4.5.
      case PT_BINARY: p.value = i % 2; break;
      case PT_DOUBLE: p.value = i % 2 ? 2 : 1; break;
      case PT_BOUT: p.value = (i + 1) % 2; break;
      case PT_COUNTER: p.value = 100 + i; break;
      case PT_FROZEN: p.value = 200 + i; break;
      case PT_ANALOG: p.value = i * 1.5; break;
      case PT_AOUT: p.value = i * 2.5; break;
      case PT_OCTETS: p.octets = "pt" + std::to_string(i); break;
      case PT_TIMEINT:
        p.interval = 1000 + i;
        p.units = 1;
        break;
      }
    }
  }
}

unsigned points_tick(point_db& db, uint64_t now_ms)
{
  unsigned changed = 0;
  auto bump = [&](point_type t, double delta) {
    if (db.tables[t].empty())
      return;
    point& p = db.tables[t][0];
    p.value += delta;
    p.time = now_ms;
    // One bit per table index, e.g. 1u << PT_COUNTER.
    changed |= 1u << t;
  };
  bump(PT_COUNTER, 1);
  bump(PT_ANALOG, 0.5);
  if (!db.tables[PT_BINARY].empty())
  {
    point& b = db.tables[PT_BINARY][0];
    // The binary toggles on each tick.
    b.value = b.value ? 0 : 1;
    b.time = now_ms;
    changed |= 1u << PT_BINARY;
  }
  return changed;
}
