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
	int session_timeout_s = 300;		// idle time of a session
	int session_lifetime_s = 8 * 3600;	// a session ends this long after its login, used or not
	int sessions_per_user = 8;		// a further login ends that user's oldest session
	int bus_connections = 4;
	// Read at start only: they shape the listener.
	int max_connections = 32;
	int max_connections_per_address = 8;
	int request_head_timeout_s = 10;	// connection open (or last answer) to end of the request head
	int request_body_timeout_s = 30;	// end of the head to end of the body
	std::set<std::string> hostnames;	// Host names besides the address the request came to
	// Failed logins per user name and per client address: this many are
	// free, then each further one waits twice as long as the one before,
	// from 1 s up to login_max_delay_s.
	int login_free_attempts = 5;
	int login_max_delay_s = 60;
	std::map<std::string, std::string> password_hashes;	// user name -> hash
	std::map<std::string, Access> access;			// object path -> access
};

// Limits on the numbers read from the package.
constexpr int kMaxSessionTimeout = 86400;
constexpr int kMaxBusConnections = 16;
constexpr int kMaxCallTimeout = 3600;
constexpr int kMaxSessionLifetime = 7 * 86400;
constexpr int kMaxSessionsPerUser = 256;
constexpr int kMaxConnections = 256;
constexpr int kMaxRequestTimeout = 600;
constexpr int kMaxLoginFreeAttempts = 100;
constexpr int kMaxLoginDelay = 3600;

// Reads the package from the UCI folder (UCI_CONFIG_DIR or the default).
// A missing package gives the defaults and no users; a package without
// "access" sections gives the default access: the four methods of each
// plug-in object and the application's "status", "history" and "latest".
Settings load_settings();

// The default access list.
std::map<std::string, Access> default_access();

} // namespace busweb
