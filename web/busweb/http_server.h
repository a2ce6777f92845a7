// The HTTP side: libmicrohttpd with a thread per connection, the page's
// files and the JSON-RPC endpoint POST /ubus.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "request_deadlines.h"
#include "rpc.h"
#include "static_files.h"

struct MHD_Daemon;

namespace busweb {

class EventStream;

// Bodies larger than this are refused.
constexpr size_t kMaxBody = 64 * 1024;

struct ListenOptions {
	std::string address;	// IPv4
	int port = 0;		// 0 for a free one
	int max_connections = 32;
	int max_connections_per_address = 8;
	int head_timeout_s = 10;
	int body_timeout_s = 30;
	std::set<std::string> hostnames;	// accepted in Host besides the address
};

class HttpServer {
public:
	HttpServer(Rpc &rpc, std::map<std::string, StaticFile> files) : rpc_(rpc), files_(std::move(files)) {}
	~HttpServer();

	// Starts listening; false on failure.
	bool start(const ListenOptions &options);
	// The port listened on.
	int port() const;

	// The live stream served on GET /events (none: not found).
	void set_events(EventStream *events) { events_ = events; }
	EventStream *events() const { return events_; }

	Rpc &rpc() { return rpc_; }
	const std::map<std::string, StaticFile> &files() const { return files_; }
	const std::set<std::string> &hostnames() const { return hostnames_; }
	RequestDeadlines &deadlines() { return *deadlines_; }

private:
	Rpc &rpc_;
	std::map<std::string, StaticFile> files_;
	std::set<std::string> hostnames_;
	std::unique_ptr<RequestDeadlines> deadlines_;
	MHD_Daemon *daemon_ = nullptr;
	EventStream *events_ = nullptr;
};

} // namespace busweb
