// The device in miniature for bollard's bus tests: a private bus daemon, the
// plug-in host loading bollard.so, the IEC simulators on loopback or on a
// socat pty pair, and `ubus call`.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testkit.h"
#include "time_scale.h"

namespace e2e {

inline std::string plugin_lib()
{
	return testkit::bin_dir() + "/../plugins/bollard.so";
}

// A loopback port free at the time of asking.
inline int free_port()
{
	int s = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(a);
	int port = -1;
	if (bind(s, (sockaddr *) &a, sizeof(a)) == 0 && getsockname(s, (sockaddr *) &a, &len) == 0)
		port = ntohs(a.sin_port);
	close(s);
	return port;
}

// An IEC 104 outstation on a loopback port; ready when constructed.
struct Server104 {
	int port = free_port();
	std::unique_ptr<testkit::Process> proc;

	Server104(const testkit::TempDir &dir, const std::vector<std::string> &args = {})
	{
		std::string log = dir.file("iec104-" + std::to_string(port) + ".log");
		std::vector<std::string> argv = { testkit::bin_dir() + "/iec104-server", "--listen",
						  "127.0.0.1:" + std::to_string(port) };
		argv.insert(argv.end(), args.begin(), args.end());
		proc = std::make_unique<testkit::Process>(argv, log);
		ready = testkit::wait_until([&] { return proc->log().find("listening on") != std::string::npos; },
					    fb_scaled(10000));
	}
	bool ready = false;
};

// Two linked pseudo-terminals: the plug-in opens master, the slave simulator slave.
struct PtyPair {
	std::string master, slave;
	std::unique_ptr<testkit::Process> socat;

	explicit PtyPair(const testkit::TempDir &dir, const std::string &name = "tty")
	{
		master = dir.file(name + "-master");
		slave = dir.file(name + "-slave");
		socat = std::make_unique<testkit::Process>(
			std::vector<std::string>{ "/usr/bin/socat", "pty,raw,echo=0,link=" + master,
						  "pty,raw,echo=0,link=" + slave },
			dir.file(name + "-socat.log"));
		struct stat st;
		ready = testkit::wait_until([&] {
			return stat(master.c_str(), &st) == 0 && stat(slave.c_str(), &st) == 0;
		}, fb_scaled(10000));
	}
	bool ready = false;
};

// An IEC 101 slave on the slave side of a pty pair, with the link address
// size 2 and (balanced) the peer address 9999 that a call without llp_* uses.
inline std::unique_ptr<testkit::Process> slave101(const testkit::TempDir &dir, const PtyPair &line,
						   bool balanced, const std::vector<std::string> &args = {})
{
	std::vector<std::string> argv = { testkit::bin_dir() + "/iec101-slave", "--serial", line.slave,
					  "--address", "1", "--link-address-size", "2" };
	if (balanced) {
		argv.insert(argv.end(), { "--balanced", "--peer-address", "9999" });
	}
	argv.insert(argv.end(), args.begin(), args.end());
	auto p = std::make_unique<testkit::Process>(argv, dir.file("iec101-" + std::to_string(balanced) + ".log"));
	testkit::wait_until([&] { return p->log().find("serving") != std::string::npos; }, fb_scaled(10000));
	return p;
}

// Bus, UCI folder and a plug-in host serving iec60870_client.rpc.
class Device {
public:
	explicit Device(const std::string &global_section = "config global 'global'\n\toption debug_level '4'\n")
	{
		mkdir(bus.dir().file("uci").c_str(), 0755);
		write_uci(global_section);
		mkdir(bus.dir().file("plugins").c_str(), 0755);
		symlink(plugin_lib().c_str(), bus.dir().file("plugins/bollard.so").c_str());
		start_host();
	}

	void write_uci(const std::string &text)
	{
		std::ofstream(bus.dir().file("uci/iec60870_client")) << text;
	}

	void start_host()
	{
		host = std::make_unique<testkit::Process>(
			std::vector<std::string>{ testkit::bin_dir() + "/plugin-host", "-s", bus.socket(), "-d",
						  bus.dir().file("plugins") },
			bus.dir().file("host.log"), std::vector<std::string>{ "UCI_CONFIG_DIR=" + bus.dir().file("uci") });
		published = bus.ubus({ "-t", std::to_string(fb_scaled(20000) / 1000), "wait_for",
				       "iec60870_client.rpc" }).status == 0;
	}

	// Stops a host still running; its exit status, which sanitizer reports
	// (races, leaks) make non-zero. 0 when it had already been stopped.
	int stop_host()
	{
		return host && host->running() ? host->stop(SIGTERM) : 0;
	}

	// `ubus -S call iec60870_client.rpc method json`, time-out in seconds.
	testkit::Run call(const std::string &method, const std::string &json, int timeout_s = 30)
	{
		return bus.ubus({ "-S", "-t", std::to_string(fb_scaled(timeout_s * 1000) / 1000), "call",
				  "iec60870_client.rpc", method, json });
	}

	testkit::Bus bus;
	std::unique_ptr<testkit::Process> host;
	bool published = false;
};

} // namespace e2e
