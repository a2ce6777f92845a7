/*
 * Sets up the soak's device in the bus's folder: a UCI folder with both packages, a plug-ins
 * folder of symlinks to the libraries named by HALYARD_PLUGIN and BOLLARD_PLUGIN, and a
 * plugin-host started on them. host_usage measures any process through /proc, sorting its
 * descriptors into datagram sockets and all others.
 */
#include "soak_host.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "plugin_env.h"
#include "time_scale.h"

namespace soak {

static std::string plugin(const char *var)
{
	const char *path = std::getenv(var);
	// A missing variable throws before the host is started.
	if (!path)
		throw std::runtime_error(std::string(var) + " is not set");
	return path;
}

SoakHost::SoakHost(const std::string &dnp3_package, const std::string &iec_package)
{
	const std::string uci = bus_.dir().file("uci"), plugins = bus_.dir().file("plugins");
	mkdir(uci.c_str(), 0755);
	mkdir(plugins.c_str(), 0755);
	std::ofstream(uci + "/dnp3_client") << dnp3_package;
	std::ofstream(uci + "/iec60870_client") << iec_package;
	if (symlink(plugin("HALYARD_PLUGIN").c_str(), (plugins + "/halyard.so").c_str()) ||
	    symlink(plugin("BOLLARD_PLUGIN").c_str(), (plugins + "/bollard.so").c_str()))
		throw std::runtime_error("cannot link the plug-ins");
	host_ = std::make_unique<testkit::Process>(
		std::vector<std::string>{ testkit::bin_dir() + "/plugin-host", "-s", bus_.socket(), "-d", plugins },
		bus_.dir().file("host.log"), std::vector<std::string>{ "UCI_CONFIG_DIR=" + uci });
	// published_ is true only when ubus wait_for sees both objects within a scaled 20 s; otherwise
	// the constructor still returns normally.
	published_ = bus_.ubus({ "-t", std::to_string(fb_scaled(20)), "wait_for", "dnp3_client.rpc",
				 "iec60870_client.rpc" }).status == 0;
}

int SoakHost::stop_within(int deadline_ms)
{
	// A host that has already exited is only reaped, without a signal.
	if (!host_->running())
		return host_->wait();
	kill(host_->pid(), SIGTERM);
	if (!testkit::wait_until([&] { return !host_->running(); }, deadline_ms))
		return -1;
	return host_->wait();
}

// Inodes of the machine's Unix datagram sockets.
static std::set<std::string> datagram_sockets()
{
	std::set<std::string> out;
	std::ifstream f("/proc/net/unix");
	std::string line;
	std::getline(f, line); // header
	while (std::getline(f, line)) {
		// Num RefCount Protocol Flags Type St Inode [Path]
		std::istringstream l(line);
		std::string num, ref, proto, flags, type, st, inode;
		// Type 0002 is SOCK_DGRAM; inodes are kept as text so they can be matched against the
		// descriptor link targets.
		if (l >> num >> ref >> proto >> flags >> type >> st >> inode && type == "0002")
			out.insert(inode);
	}
	return out;
}

HostUsage host_usage(pid_t pid)
{
	ProcessUsage u = process_usage(pid);
	HostUsage h{ 0, 0, u.threads, u.rss_kb };
	const std::set<std::string> dgram = datagram_sockets();
	const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
	if (DIR *d = opendir(dir.c_str())) {
		while (struct dirent *e = readdir(d)) {
			if (e->d_name[0] == '.')
				continue;
			char target[256];
			ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof(target) - 1);
			// readlink does not terminate the text, so exactly n bytes are taken. For
			// socket:[12345], whose size is 14, substr(8, 5) yields 12345. Links that cannot be
			// read count as ordinary descriptors.
			std::string t = n > 0 ? std::string(target, n) : "";
			// "socket:[INODE]"
			if (t.rfind("socket:[", 0) == 0 && dgram.count(t.substr(8, t.size() - 9)))
				h.log_sockets++;
			else
				h.fds++;
		}
		closedir(d);
	}
	return h;
}

} // namespace soak
