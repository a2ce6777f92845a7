/*
 * Test fixtures that start helper processes under testkit and read their replies. parse_json
 * renames repeated "data" keys so that a reply with several arrays survives JSON parsing, and
 * reply_objects and data_arrays read only those renamed keys. PluginHost runs plugin-host on the
 * test bus, with the plug-in linked into its plug-in directory and a private UCI directory, and
 * calls its dnp3_client.rpc object. Outstation, PtyPair and AppStub each start one helper, wait
 * until it is visibly ready and throw with its log if it is not. process_usage reads a process's
 * descriptors, threads and memory from /proc.
 */
#include "plugin_env.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "time_scale.h"

using testkit::bin_dir;

const char kTracePackage[] = "config global 'global'\n\toption rpc_debug_level '4'\n";

Json parse_json(const std::string &text)
{
	// A reply may hold several "data" arrays, which a JSON object cannot:
	// they are numbered ("data#0", "data#1", ...) before parsing.
	std::string numbered;
	const std::string key = "\"data\":";
	size_t pos = 0, n = 0;
	// Every occurrence of the key text is renamed in turn, so {"data":[1],"data":[2]} becomes
	// {"data#0":[1],"data#1":[2]}.
	for (size_t hit; (hit = text.find(key, pos)) != std::string::npos; pos = hit + key.size())
		numbered += text.substr(pos, hit - pos) + "\"data#" + std::to_string(n++) + "\":";
	numbered += text.substr(pos);
	// The deleter drops the reference with json_object_put; a parse failure gives a null Json,
	// which reply_objects and data_arrays treat as empty.
	return Json(json_tokener_parse(numbered.c_str()), json_object_put);
}

static bool is_data_key(const char *key)
{
	return std::string(key).rfind("data#", 0) == 0;
}

// The pointers are borrowed from reply and are valid only as long as it lives.
std::vector<json_object *> reply_objects(json_object *reply)
{
	std::vector<json_object *> out;
	if (!reply || !json_object_is_type(reply, json_type_object))
		return out;
	json_object_object_foreach(reply, key, val) {
		if (!is_data_key(key) || !json_object_is_type(val, json_type_array))
			continue;
		for (size_t i = 0; i < json_object_array_length(val); i++)
			out.push_back(json_object_array_get_idx(val, i));
	}
	return out;
}

int data_arrays(json_object *reply)
{
	int n = 0;
	if (!reply || !json_object_is_type(reply, json_type_object))
		return 0;
	json_object_object_foreach(reply, key, val) {
		(void)val;
		n += is_data_key(key);
	}
	return n;
}

std::string member(json_object *obj, const char *name)
{
	json_object *v = nullptr;
	// An empty string stands for both a null object and a missing member.
	if (!obj || !json_object_object_get_ex(obj, name, &v))
		return "";
	return json_object_get_string(v);
}

PluginHost::PluginHost(const std::string &package) : uci_(package)
{
	const char *plugin = getenv("HALYARD_PLUGIN");
	if (!plugin)
		throw std::runtime_error("HALYARD_PLUGIN is not set");
	std::string dir = bus_.dir().file("plugins");
	mkdir(dir.c_str(), 0755);
	// The link must exist before the host starts, since the host is given this directory with -d.
	if (symlink(plugin, (dir + "/halyard.so").c_str()))
		throw std::runtime_error("cannot link the plug-in");
	host_ = std::make_unique<testkit::Process>(
		std::vector<std::string>{ bin_dir() + "/plugin-host", "-s", bus_.socket(), "-d", dir },
		bus_.dir().file("host.log"), std::vector<std::string>{ "UCI_CONFIG_DIR=" + uci_.dir() });
	// Construction fails, carrying the host's log, unless the plug-in's object appears within the
	// wait.
	auto r = bus_.ubus({ "-t", std::to_string(fb_scaled(20)), "wait_for", "dnp3_client.rpc" });
	if (r.status)
		throw std::runtime_error("host did not publish dnp3_client.rpc: " + host_->log());
}

PluginHost::~PluginHost()
{
	// A clean exit, so that sanitizer reports of the host (races, leaks) are
	// written, and a test that left any fails.
	host_->stop(SIGTERM);
	std::string log = host_->log();
	if (log.find("Sanitizer") != std::string::npos)
		ADD_FAILURE() << "plugin-host: " << log;
}

void PluginHost::write_package(const std::string &text)
{
	std::ofstream(uci_.dir() + "/dnp3_client") << text;
}

testkit::Run PluginHost::call(const std::string &method, const std::string &json, int timeout_s)
{
	return bus_.ubus({ "-S", "-t", std::to_string(fb_scaled(timeout_s)), "call", "dnp3_client.rpc", method, json });
}

int free_tcp_port()
{
	// Binding with port 0 lets the kernel pick a free port, which getsockname reports; the socket
	// is closed before the port is used.
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in sa = {};
	socklen_t len = sizeof(sa);

	sa.sin_family = AF_INET;
	sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) ||
	    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len))
		throw std::runtime_error("no free port");
	close(fd);
	return ntohs(sa.sin_port);
}

Outstation::Outstation(const std::vector<std::string> &args, int port)
{
	// Another test tree may take the port between probe and bind: try again.
	for (int attempt = 0; attempt < 5; attempt++) {
		// A nonzero port is reused on every attempt; only port 0 probes a new one.
		port_ = port ? port : free_tcp_port();
		std::vector<std::string> argv = { bin_dir() + "/dnp3-outstation", "--tcp",
						  "127.0.0.1:" + std::to_string(port_) };
		argv.insert(argv.end(), args.begin(), args.end());
		start(argv);
		// start returns once the process has exited or logged "ready", so running() tells which
		// happened.
		if (proc_->running())
			return;
	}
	throw std::runtime_error("outstation did not start: " + proc_->log());
}

Outstation::Outstation(const std::string &device, const std::vector<std::string> &args)
{
	std::vector<std::string> argv = { bin_dir() + "/dnp3-outstation", "--serial", device };
	argv.insert(argv.end(), args.begin(), args.end());
	start(argv);
	if (!proc_->running())
		throw std::runtime_error("outstation did not start: " + proc_->log());
}

void Outstation::start(const std::vector<std::string> &argv)
{
	std::string log = dir_.file("outstation.log");
	// Removing the old log keeps a "ready" from an earlier attempt from ending this wait.
	unlink(log.c_str());
	proc_ = std::make_unique<testkit::Process>(argv, log);
	testkit::wait_until(
		[&] { return !proc_->running() || proc_->log().find("ready") != std::string::npos; },
		fb_scaled(10000));
}

PtyPair::PtyPair()
{
	socat_ = std::make_unique<testkit::Process>(
		std::vector<std::string>{ "/usr/bin/socat", "pty,raw,echo=0,link=" + a(),
					  "pty,raw,echo=0,link=" + b() },
		dir_.file("socat.log"));
	struct stat st;
	// Each link exists only once socat has made its pty, so both must be present.
	if (!testkit::wait_until([&] { return stat(a().c_str(), &st) == 0 && stat(b().c_str(), &st) == 0; },
				 fb_scaled(10000)))
		throw std::runtime_error("socat made no pty pair: " + socat_->log());
}

AppStub::AppStub(testkit::Bus &bus, const std::vector<std::string> &args) : bus_(bus)
{
	std::vector<std::string> argv = { bin_dir() + "/dnp3-app-stub", "--record", dir_.file("record") };
	argv.insert(argv.end(), args.begin(), args.end());
	// The stub reaches this test's bus through UBUS_SOCKET.
	proc_ = std::make_unique<testkit::Process>(argv, dir_.file("stub.log"),
						   std::vector<std::string>{ "UBUS_SOCKET=" + bus.socket() });
	if (!testkit::wait_until([&] { return bus_.has_object("dnp3_client"); }, fb_scaled(10000)))
		throw std::runtime_error("stub did not publish: " + proc_->log());
}

AppStub::~AppStub()
{
	proc_->stop();
	// Waiting until the object leaves the bus lets a following stub publish the same name.
	testkit::wait_until([&] { return !bus_.has_object("dnp3_client"); }, fb_scaled(10000));
}

static int count_entries(const std::string &dir)
{
	int n = 0;
	if (DIR *d = opendir(dir.c_str())) {
		while (struct dirent *e = readdir(d))
			n += e->d_name[0] != '.';
		closedir(d);
	}
	return n;
}

ProcessUsage process_usage(pid_t pid)
{
	std::string proc = "/proc/" + std::to_string(pid);
	// Entries not starting with a dot in fd and task are the open descriptors and threads; the
	// counts are 0 if the directories cannot be opened.
	ProcessUsage u = { count_entries(proc + "/fd"), count_entries(proc + "/task"), 0, 0 };
	std::ifstream status(proc + "/status");
	for (std::string line; std::getline(status, line);) {
		if (line.rfind("VmRSS:", 0) == 0)
			u.rss_kb = std::atol(line.c_str() + 6);
		if (line.rfind("VmHWM:", 0) == 0)
			u.peak_rss_kb = std::atol(line.c_str() + 6);
	}
	return u;
}
