// The "busweb" UCI package: users with password hashes, the objects and
// methods the browser may call, session and pool sizes.
#pragma once

#include <map>
#include <set>
#include <string>

namespace busweb {

struct Access {
	std::set<std::string> methods;
	int timeout_s = 60;	// bus call time-out of these methods
};

struct Settings {
	int session_timeout_s = 300;
	int bus_connections = 4;
	std::map<std::string, std::string> password_hashes;	// user name -> hash
	std::map<std::string, Access> access;			// object path -> access
};

// Limits on the numbers read from the package.
constexpr int kMaxSessionTimeout = 86400;
constexpr int kMaxBusConnections = 16;
constexpr int kMaxCallTimeout = 3600;

// Reads the package from the UCI folder (UCI_CONFIG_DIR or the default).
// A missing package gives the defaults and no users; a package without
// "access" sections gives the default access: the four methods of each
// plug-in object and the application's "status", "history" and "latest".
Settings load_settings();

// The default access list.
std::map<std::string, Access> default_access();

} // namespace busweb
