#include "http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cstring>
#include <cstdlib>

#include "event_stream.h"

namespace busweb {

namespace {

struct Upload {
	std::string body;
	bool too_large = false;
};

MHD_Result send(MHD_Connection *c, unsigned int status, const std::string &body, const char *type)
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
	MHD_Result ret = MHD_queue_response(c, status, r);
	MHD_destroy_response(r);
	return ret;
}

const char kJson[] = "application/json";

MHD_Result answer(void *cls, MHD_Connection *c, const char *url, const char *method, const char *,
		  const char *upload_data, size_t *upload_size, void **con_cls)
{
	auto *server = static_cast<HttpServer *>(cls);
	bool is_rpc = !strcmp(url, "/ubus");

	if (!strcmp(url, "/events") && server->events())
		return server->events()->answer(c, method);
	if (!is_rpc) {
		if (strcmp(method, MHD_HTTP_METHOD_GET) && strcmp(method, MHD_HTTP_METHOD_HEAD))
			return send(c, MHD_HTTP_METHOD_NOT_ALLOWED, "Method not allowed\n", "text/plain");
		auto it = server->files().find(url);
		if (it == server->files().end())
			return send(c, MHD_HTTP_NOT_FOUND, "Not found\n", "text/plain");
		return send(c, MHD_HTTP_OK, it->second.content, it->second.type.c_str());
	}
	if (strcmp(method, MHD_HTTP_METHOD_POST))
		return send(c, MHD_HTTP_METHOD_NOT_ALLOWED, rpc_error_text(kInvalidRequest, "Invalid request"), kJson);

	auto *up = static_cast<Upload *>(*con_cls);
	if (!up) {
		*con_cls = up = new Upload;
		const char *len = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
		if (len && strtoull(len, nullptr, 10) > kMaxBody)
			return send(c, MHD_HTTP_CONTENT_TOO_LARGE, rpc_error_text(kInvalidRequest, "Request too large"),
				    kJson);
		return MHD_YES;
	}
	if (*upload_size) {
		// A chunked body without a length: read to its end, keep none of it.
		if (!up->too_large && up->body.size() + *upload_size > kMaxBody) {
			up->too_large = true;
			up->body.clear();
			up->body.shrink_to_fit();
		}
		if (!up->too_large)
			up->body.append(upload_data, *upload_size);
		*upload_size = 0;
		return MHD_YES;
	}
	if (up->too_large)
		return send(c, MHD_HTTP_CONTENT_TOO_LARGE, rpc_error_text(kInvalidRequest, "Request too large"), kJson);
	return send(c, MHD_HTTP_OK, server->rpc().handle(up->body), kJson);
}

void completed(void *, MHD_Connection *, void **con_cls, MHD_RequestTerminationCode)
{
	delete static_cast<Upload *>(*con_cls);
	*con_cls = nullptr;
}

} // namespace

HttpServer::~HttpServer()
{
	if (daemon_)
		MHD_stop_daemon(daemon_);
}

bool HttpServer::start(const std::string &addr, int port, int max_connections)
{
	sockaddr_in sa = {};
	sa.sin_family = AF_INET;
	sa.sin_port = htons(static_cast<uint16_t>(port));
	if (inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1)
		return false;
	daemon_ = MHD_start_daemon(
		MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG, 0, nullptr,
		nullptr, &answer, this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr *>(&sa),
		MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(max_connections),
		MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_NOTIFY_COMPLETED, &completed, this, MHD_OPTION_END);
	return daemon_ != nullptr;
}

int HttpServer::port() const
{
	const MHD_DaemonInfo *info = daemon_ ? MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
	return info ? info->port : -1;
}

} // namespace busweb
