// Real processes around the plug-in: a private bus daemon, plugin-host
// serving halyard.so, DNP3 outstation simulators, pty pairs and a stand-in
// DNP3 application.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "testkit.h"
#include "uci_sandbox.h"

// A "dnp3_client" package whose traces reach the system log.
extern const char kTracePackage[];

// A reply parsed from its JSON text; its "data" arrays become members
// "data#0", "data#1", ... in their order.
using Json = std::unique_ptr<json_object, int (*)(json_object *)>;
Json parse_json(const std::string &text);
// Every "object" of every "data" array of a reply.
std::vector<json_object *> reply_objects(json_object *reply);
// Number of "data" arrays in a reply.
int data_arrays(json_object *reply);
// Member as text, "" when absent.
std::string member(json_object *obj, const char *name);

class PluginHost {
public:
	explicit PluginHost(const std::string &package = kTracePackage);
	~PluginHost();

	testkit::Bus &bus() { return bus_; }
	pid_t pid() const { return host_->pid(); }
	const std::string &uci_dir() const { return uci_.dir(); }
	void write_package(const std::string &text);
	std::string log() const { return host_->log(); }
	// SIGTERM, then the host's exit status (128 + signal when one ended it).
	int stop() { return host_->stop(SIGTERM); }

	// `ubus -S -t timeout call dnp3_client.rpc method json`.
	testkit::Run call(const std::string &method, const std::string &json, int timeout_s = 90);

private:
	UciSandbox uci_;
	testkit::Bus bus_;
	std::unique_ptr<testkit::Process> host_;
};

// dnp3-outstation on 127.0.0.1 at a free port, or on a serial device.
class Outstation {
public:
	// port 0: a free one.
	explicit Outstation(const std::vector<std::string> &args, int port = 0);
	Outstation(const std::string &device, const std::vector<std::string> &args);

	int port() const { return port_; }
	std::string log() const { return proc_->log(); }
	void stop() { proc_->stop(); }

private:
	void start(const std::vector<std::string> &argv);

	testkit::TempDir dir_;
	int port_ = 0;
	std::unique_ptr<testkit::Process> proc_;
};

// Two linked pseudo-terminals made by socat; a() and b() are their paths.
class PtyPair {
public:
	PtyPair();
	std::string a() const { return dir_.file("ttyA"); }
	std::string b() const { return dir_.file("ttyB"); }

private:
	testkit::TempDir dir_;
	std::unique_ptr<testkit::Process> socat_;
};

// The stand-in "dnp3_client" application, published when this returns.
class AppStub {
public:
	AppStub(testkit::Bus &bus, const std::vector<std::string> &args);
	~AppStub();
	// Calls received so far, one "METHOD JSON" line each.
	std::string record() const { return testkit::read_file(dir_.file("record")); }

private:
	testkit::Bus &bus_;
	testkit::TempDir dir_;
	std::unique_ptr<testkit::Process> proc_;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int free_tcp_port();

// Open descriptors, threads and resident kilobytes of a process.
struct ProcessUsage {
	int fds;
	int threads;
	long rss_kb;
	long peak_rss_kb; // the most resident memory the process has had
};
ProcessUsage process_usage(pid_t pid);
