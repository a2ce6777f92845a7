#ifndef SIM_DNP3_POINTS_H
#define SIM_DNP3_POINTS_H

#include <cstdint>
#include <string>
#include <vector>

// The simulated outstation's database: one table per static object group.
enum point_type
{
  PT_BINARY,
  PT_DOUBLE,
  PT_BOUT,
  PT_COUNTER,
  PT_FROZEN,
  PT_ANALOG,
  PT_AOUT,
  PT_OCTETS,
  PT_TIMEINT,
  PT_COUNT
};

struct point
{
  double value = 0;     // state (0/1), double-bit state (0..3), count, analog value
  uint8_t flags = 0x01;
  uint64_t time = 0;    // ms since the epoch of the last change
  std::string octets;   // octet strings only
  uint32_t interval = 0;
  uint8_t units = 0;
};

struct point_db
{
  std::vector<point> tables[PT_COUNT];
  bool restart = true;
  bool comm_lost_all = false;
};

// Static group number of a table, and the table of a static or event group (-1 if none).
int point_type_group(point_type t);
int point_type_of_group(int group);
bool group_is_event(int group);

void points_init(point_db& db, unsigned count, uint64_t now_ms);
// Moves some values so that reads see changes; returns the types that changed.
unsigned points_tick(point_db& db, uint64_t now_ms);

#endif
