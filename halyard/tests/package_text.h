// UCI package text built from sections, so a test shows only what it changes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

using Options = std::vector<std::pair<std::string, std::optional<std::string>>>;

// `base` with each of `changes` replacing its option (nullopt drops it) or appended.
inline Options with(Options base, const Options &changes)
{
	for (const auto &c : changes) {
		bool found = false;
		for (auto &o : base)
			if (o.first == c.first) {
				o.second = c.second;
				found = true;
			}
		if (!found)
			base.push_back(c);
	}
	return base;
}

// An empty name gives an anonymous section.
inline std::string section(const std::string &type, const std::string &name, const Options &opts)
{
	std::string s = "config " + type + (name.empty() ? "" : " '" + name + "'") + "\n";
	for (const auto &o : opts)
		if (o.second)
			s += "\toption " + o.first + " '" + *o.second + "'\n";
	return s + "\n";
}

inline const Options kTcp = {
	{ "name", "plc" },	    { "enabled", "1" },	   { "save_to_flash", "1" },
	{ "ip", "127.0.0.1" },	    { "port", "20000" },   { "local_addr", "1" },
	{ "remote_addr", "10" },    { "timeout", "5" },
};

inline const Options kSerial = {
	{ "name", "rtu" },	   { "enabled", "1" },	    { "save_to_flash", "0" },
	{ "device", "/dev/ttyS1" }, { "baudrate", "19200" }, { "databits", "7" },
	{ "stopbits", "2" },	   { "parity", "odd" },	    { "flowcontrol", "rts/cts" },
	{ "time_duration", "250" }, { "local_addr", "2" },  { "remote_addr", "20" },
	{ "timeout", "7" },
};

inline Options instance(const std::string &client_id)
{
	return { { "name", "temp" },	  { "enabled", "1" }, { "data_type", "30" },
		 { "index", "0" },	  { "count", "9" },   { "client_id", client_id } };
}
