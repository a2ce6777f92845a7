#ifndef SIM_DNP3_OPTIONS_H
#define SIM_DNP3_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

struct point_setting
{
  int group;
  unsigned index;
  std::string value;
  int flags;  // -1: keep
};

struct sim_options
{
  std::string tcp;     // ADDR:PORT to listen on
  std::string serial;  // device path
  uint16_t address = 1024;
  uint16_t master = 1;
  unsigned points = 10;
  size_t fragment = 2048;
  unsigned change_ms = 1000;
  unsigned unsol_ms = 0;
  bool unsol_always = false;
  bool restart_iin = true;
  // faults
  bool silence = false;
  unsigned delay_ms = 0;
  bool garbage = false;
  bool disconnect_mid = false;
  std::vector<point_setting> settings;
  int variation[256] = {};
};

// Applies one "key args..." setting (same words on the command line with "--"
// and in the config file); returns an error text or empty on success.
std::string options_apply(sim_options& o, const std::vector<std::string>& words);
std::string options_load_file(sim_options& o, const std::string& path);

#endif
