// UCI text of configured IEC clients for the tag and application tests.
#pragma once

#include <string>

namespace tags_env {

// A CS104 client of the simulator on port, with float 1301, scaled 1101 and
// single point 101 of CA 1 as typed objects, plus extra option lines.
inline std::string client104(int id, int port, const std::string &extra = "")
{
	return "config client '" + std::to_string(id) + "'\n"
	       "\toption name 'sub" + std::to_string(id) + "'\n"
	       "\toption enabled '1'\n"
	       "\toption proto '104'\n"
	       "\toption ip '127.0.0.1'\n"
	       "\toption port '" + std::to_string(port) + "'\n"
	       "\toption timeout '20'\n"
	       "\tlist io 'float:1301:1:13'\n"
	       "\tlist io 'scaled:1101:1:11'\n"
	       "\tlist io 'single:101:1:1'\n" + extra + "\n";
}

// An unbalanced CS101 client of slave 1 (2-octet link address) on device.
// No parity: a pty keeps no parity bit, so a reopened pty refuses the even
// setting that its first open took.
inline std::string client101(int id, const std::string &device, const std::string &extra = "")
{
	return "config client '" + std::to_string(id) + "'\n"
	       "\toption name 'line" + std::to_string(id) + "'\n"
	       "\toption enabled '1'\n"
	       "\toption proto '101'\n"
	       "\toption device '" + device + "'\n"
	       "\toption parity 'none'\n"
	       "\toption sa '1'\n"
	       "\toption timeout '20'\n"
	       "\tlist io 'step:501:1:5'\n"
	       "\tlist io 'float:1301:1:13'\n" + extra + "\n";
}

inline size_t count(const std::string &s, const std::string &what)
{
	size_t n = 0;
	for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
		n++;
	return n;
}

} // namespace tags_env
