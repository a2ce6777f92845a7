// One `ubus call` through the real command, timed from its start to its exit.
#pragma once

#include <string>

namespace soak {

struct Answer {
	int status;      // the command's exit status: the call's status (0, 4, 7, 255 for -1, ...)
	std::string out; // the replies, one JSON line each (-S)
	std::string err;
	double ms;       // from the command's start to its exit
};

// `ubus -s socket -S -t timeout_s call object method json`; scratch is a
// folder for the command's output files.
Answer timed_call(const std::string &socket, const std::string &object, const std::string &method,
		  const std::string &json, int timeout_s, const std::string &scratch);

} // namespace soak
