// The HTTP side: libmicrohttpd with a thread per connection, the page's
// files and the JSON-RPC endpoint POST /ubus.
#pragma once

#include <map>
#include <string>

#include "rpc.h"
#include "static_files.h"

struct MHD_Daemon;

namespace busweb {

class EventStream;

// Bodies larger than this are refused.
constexpr size_t kMaxBody = 64 * 1024;

class HttpServer {
public:
	HttpServer(Rpc &rpc, std::map<std::string, StaticFile> files) : rpc_(rpc), files_(std::move(files)) {}
	~HttpServer();

	// Starts listening on addr:port (IPv4, port 0 for a free one); false on failure.
	bool start(const std::string &addr, int port, int max_connections);
	// The port listened on.
	int port() const;

	// The live stream served on GET /events (none: not found).
	void set_events(EventStream *events) { events_ = events; }
	EventStream *events() const { return events_; }

	Rpc &rpc() { return rpc_; }
	const std::map<std::string, StaticFile> &files() const { return files_; }

private:
	Rpc &rpc_;
	std::map<std::string, StaticFile> files_;
	MHD_Daemon *daemon_ = nullptr;
	EventStream *events_ = nullptr;
};

} // namespace busweb
