/*
 * Runs a libmicrohttpd daemon with one thread per connection, serving static files from files(),
 * the /events stream and JSON-RPC POSTs to /ubus. For each request answer is called first without
 * an Upload, so start_request checks the head; then it is called with body chunks, and finally
 * with an empty chunk, when rpc().handle produces the reply. completed frees the Upload. Every
 * path tells deadlines() when the head is in and when the request is being answered, and
 * connection_event reports sockets opening and closing.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "request_checks.h"

#include "event_stream.h"

namespace busweb {

namespace {

// Seconds a connection may stay silent while it reads or writes.
constexpr unsigned kIdleTimeout = 30;

// Per-request state kept in con_cls; it exists only for /ubus POSTs whose head passed every check.
struct Upload {
	std::string client;	// the peer's address
	std::string body;
	bool too_large = false;
};

// MUST_COPY lets body be a temporary. Every response carries no-store, nosniff, frame and referrer
// headers, and an Allow header only when one is given.
MHD_Result send(MHD_Connection *c, unsigned int status, const std::string &body, const char *type,
		const char *allow = nullptr)
{
	MHD_Response *r = MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()),
							  MHD_RESPMEM_MUST_COPY);
	if (!r)
		return MHD_NO;
	MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
	MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
	MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
	MHD_add_response_header(r, "X-Frame-Options", "DENY");
	MHD_add_response_header(r, "Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
	MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
	if (allow)
		MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, allow);
	MHD_Result ret = MHD_queue_response(c, status, r);
	MHD_destroy_response(r);
	return ret;
}

const char kJson[] = "application/json";
const char kText[] = "text/plain; charset=utf-8";

MHD_Result send_rpc_error(MHD_Connection *c, unsigned int status, const char *message)
{
	return send(c, status, rpc_error_text(kInvalidRequest, message), kJson);
}

// Returns an empty string for a null address or one that is not IPv4.
std::string ipv4_text(const sockaddr *sa)
{
	char text[INET_ADDRSTRLEN] = "";
	if (sa && sa->sa_family == AF_INET)
		inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(sa)->sin_addr, text, sizeof(text));
	return text;
}

std::string client_address(MHD_Connection *c)
{
	const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
	return ipv4_text(info ? info->client_addr : nullptr);
}

// The address the connection came to: with a wildcard listen address,
// the one of the interface the client used.
std::string local_address(MHD_Connection *c)
{
	const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
	sockaddr_storage ss = {};
	socklen_t len = sizeof(ss);
	// When the socket's local address cannot be read, the empty result is what host_allowed gets.
	if (!info || getsockname(info->connect_fd, reinterpret_cast<sockaddr *>(&ss), &len))
		return "";
	return ipv4_text(reinterpret_cast<sockaddr *>(&ss));
}

// 0 when Host is acceptable, else the status refusing the request.
unsigned host_problem(HttpServer *server, MHD_Connection *c, const char *version)
{
	// A missing Host is accepted only for HTTP/1.0; any other version gets 400. A Host that
	// host_allowed rejects gets 421.
	const char *host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
	if (!host)
		return strcmp(version, MHD_HTTP_VERSION_1_0) ? MHD_HTTP_BAD_REQUEST : 0;
	return host_allowed(host, local_address(c), server->hostnames()) ? 0 : MHD_HTTP_MISDIRECTED_REQUEST;
}

MHD_Result serve_file(HttpServer *server, MHD_Connection *c, const char *url, const char *method)
{
	if (strcmp(method, MHD_HTTP_METHOD_GET) && strcmp(method, MHD_HTTP_METHOD_HEAD))
		return send(c, MHD_HTTP_METHOD_NOT_ALLOWED, "Method not allowed\n", kText, "GET, HEAD");
	// url has already been decoded by unescape_path before it is used as the key.
	auto it = server->files().find(url);
	if (it == server->files().end())
		return send(c, MHD_HTTP_NOT_FOUND, "Not found\n", kText);
	return send(c, MHD_HTTP_OK, it->second.content, it->second.type.c_str());
}

// The head of a request has come: everything but the body is checked here.
MHD_Result start_request(HttpServer *server, MHD_Connection *c, const char *url, const char *method,
			 const char *version, void **con_cls)
{
	bool is_rpc = !strcmp(url, "/ubus");
	if (unsigned status = host_problem(server, c, version)) {
		server->deadlines().answering(c);
		const char *why = status == MHD_HTTP_BAD_REQUEST ? "No Host header" : "Unknown host name";
		return is_rpc ? send_rpc_error(c, status, why) : send(c, status, std::string(why) + "\n", kText);
	}
	// Without an EventStream, /events falls through to the file lookup.
	if (!strcmp(url, "/events") && server->events()) {
		// a long-lived stream: no request deadline applies once it is answered
		server->deadlines().answering(c);
		return server->events()->answer(c, method);
	}
	if (!is_rpc) {
		server->deadlines().answering(c);
		return serve_file(server, c, url, method);
	}
	if (strcmp(method, MHD_HTTP_METHOD_POST)) {
		server->deadlines().answering(c);
		return send(c, MHD_HTTP_METHOD_NOT_ALLOWED, rpc_error_text(kInvalidRequest, "Invalid request"), kJson,
			    "POST");
	}
	unsigned status = 0;
	const char *why = nullptr;
	const char *origin = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ORIGIN);
	const char *host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
	const char *type = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
	const char *len = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
	// Origin, content type and length are checked in that order, and the first failure decides the
	// status.
	if (!origin_allowed(origin, host)) {
		status = MHD_HTTP_FORBIDDEN;
		why = "Cross-origin request";
	} else if (!is_json_type(type)) {
		// Only form and text bodies go across origins without a preflight,
		// which busweb never grants.
		status = MHD_HTTP_UNSUPPORTED_MEDIA_TYPE;
		why = "Content-Type must be application/json";
	} else if (len && strtoull(len, nullptr, 10) > kMaxBody) {
		status = MHD_HTTP_CONTENT_TOO_LARGE;
		why = "Request too large";
	}
	if (status) {
		server->deadlines().answering(c);
		return send_rpc_error(c, status, why);
	}
	server->deadlines().head_received(c);
	// Returning MHD_YES without queuing a response makes microhttpd deliver the body in later
	// calls.
	auto *up = new Upload;
	up->client = client_address(c);
	*con_cls = up;
	return MHD_YES;
}

MHD_Result answer(void *cls, MHD_Connection *c, const char *url, const char *method, const char *version,
		  const char *upload_data, size_t *upload_size, void **con_cls)
{
	auto *server = static_cast<HttpServer *>(cls);
	auto *up = static_cast<Upload *>(*con_cls);
	// Only the first call of a request finds con_cls empty.
	if (!up)
		return start_request(server, c, url, method, version, con_cls);
	if (*upload_size) {
		// A chunked body without a length: read to its end, keep none of it.
		if (!up->too_large && up->body.size() + *upload_size > kMaxBody) {
			// Past kMaxBody the buffer is emptied and its memory freed; the remaining chunks are
			// still consumed and dropped, so the 413 can be sent at the end.
			up->too_large = true;
			up->body.clear();
			up->body.shrink_to_fit();
		}
		if (!up->too_large)
			up->body.append(upload_data, *upload_size);
		*upload_size = 0;
		return MHD_YES;
	}
	// An empty chunk means the body is complete.
	server->deadlines().answering(c);
	if (up->too_large)
		return send_rpc_error(c, MHD_HTTP_CONTENT_TOO_LARGE, "Request too large");
	return send(c, MHD_HTTP_OK, server->rpc().handle(up->body, up->client), kJson);
}

void completed(void *cls, MHD_Connection *c, void **con_cls, MHD_RequestTerminationCode)
{
	// Requests answered in start_request have no Upload, and deleting a null pointer does nothing.
	delete static_cast<Upload *>(*con_cls);
	*con_cls = nullptr;
	static_cast<HttpServer *>(cls)->deadlines().request_done(c);
}

void connection_event(void *cls, MHD_Connection *c, void **, MHD_ConnectionNotificationCode event)
{
	auto *server = static_cast<HttpServer *>(cls);
	if (event == MHD_CONNECTION_NOTIFY_CLOSED) {
		server->deadlines().closed(c);
		return;
	}
	const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
	if (info)
		server->deadlines().opened(c, info->connect_fd);
}

// Replaces microhttpd's own decoding of the URL; the return value is the decoded length.
size_t unescape(void *, MHD_Connection *, char *s)
{
	return unescape_path(s);
}

} // namespace

HttpServer::~HttpServer()
{
	if (daemon_)
		MHD_stop_daemon(daemon_);
}

bool HttpServer::start(const ListenOptions &o)
{
	sockaddr_in sa = {};
	sa.sin_family = AF_INET;
	sa.sin_port = htons(static_cast<uint16_t>(o.port));
	// Only an IPv4 literal is accepted; anything else fails before the daemon starts.
	if (inet_pton(AF_INET, o.address.c_str(), &sa.sin_addr) != 1)
		return false;
	hostnames_ = o.hostnames;
	// deadlines_ is created before the daemon, because its callbacks use it as soon as connections
	// arrive.
	deadlines_ = std::make_unique<RequestDeadlines>(std::chrono::seconds(o.head_timeout_s),
							std::chrono::seconds(o.body_timeout_s));
	// With a thread per connection, a blocking read_cb or bus call holds only its own connection's
	// thread.
	daemon_ = MHD_start_daemon(
		MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG, 0, nullptr,
		nullptr, &answer, this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr *>(&sa),
		MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(o.max_connections),
		MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned int>(o.max_connections_per_address),
		MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeout, MHD_OPTION_NOTIFY_COMPLETED, &completed, this,
		MHD_OPTION_NOTIFY_CONNECTION, &connection_event, this, MHD_OPTION_UNESCAPE_CALLBACK, &unescape,
		nullptr, MHD_OPTION_END);
	return daemon_ != nullptr;
}

int HttpServer::port() const
{
	// Gives the bound port, which matters when port 0 was requested, or -1 when no daemon is
	// running.
	const MHD_DaemonInfo *info = daemon_ ? MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
	return info ? info->port : -1;
}

} // namespace busweb
