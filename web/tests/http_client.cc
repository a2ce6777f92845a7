/*
 * Test-side HTTP/1.1 client. Each request opens its own loopback TCP connection, optionally bound
 * to a chosen source address so the server sees different clients. It writes the whole request and
 * then reads until the server closes. The reply is split at the first blank line into status, head
 * and body, and anything not starting "HTTP/1." gives status 0.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool send_all(int fd, const std::string &s)
{
	size_t done = 0;
	while (done < s.size()) {
		// MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE, since the
		// server may close early.
		ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
		if (n <= 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

bool has_header(const std::vector<std::string> &extra, const char *name)
{
	size_t len = strlen(name);
	for (const auto &h : extra)
		if (h.size() > len && h[len] == ':' && strncasecmp(h.c_str(), name, len) == 0)
			return true;
	return false;
}

} // namespace

int http_connect(int port, const std::string &source)
{
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	if (!source.empty()) {
		sockaddr_in from{};
		from.sin_family = AF_INET;
		if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
		    bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof(from))) {
			close(fd);
			return -1;
		}
	}
	sockaddr_in sa{};
	sa.sin_family = AF_INET;
	sa.sin_port = htons(static_cast<uint16_t>(port));
	sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa))) {
		close(fd);
		return -1;
	}
	return fd;
}

HttpReply http_read_reply(int fd)
{
	HttpReply r;
	std::string all;
	char buf[8192];
	// Reads to end of stream or error; the requests send Connection: close.
	for (ssize_t n; (n = recv(fd, buf, sizeof(buf), 0)) > 0;)
		all.append(buf, static_cast<size_t>(n));
	size_t end = all.find("\r\n\r\n");
	if (all.compare(0, 7, "HTTP/1.") != 0 || all.size() < 9 || end == std::string::npos)
		return r;
	// The status code sits at offset 9, after "HTTP/1.x ", so "HTTP/1.1 413 ..." gives 413.
	r.status = atoi(all.c_str() + 9);
	r.headers = all.substr(0, end);
	r.body = all.substr(end + 4);
	return r;
}

HttpReply http_exchange(int port, const std::string &text, const std::string &source)
{
	int fd = http_connect(port, source);
	if (fd < 0)
		return HttpReply();
	send_all(fd, text);
	HttpReply r = http_read_reply(fd);
	close(fd);
	return r;
}

HttpReply http_request(int port, const std::string &method, const std::string &path, const std::string &body,
		       const std::vector<std::string> &extra, bool chunked, const std::string &source)
{
	int fd = http_connect(port, source);
	if (fd < 0)
		return HttpReply();
	std::string req = method + " " + path + " HTTP/1.1\r\nConnection: close\r\n";
	if (!has_header(extra, "Host"))
		req += "Host: 127.0.0.1\r\n";
	if (method == "POST" && !has_header(extra, "Content-Type"))
		req += "Content-Type: application/json\r\n";
	for (const auto &h : extra)
		req += h + "\r\n";
	if (chunked)
		req += "Transfer-Encoding: chunked\r\n\r\n";
	else
		req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
	// The server may answer and close before the whole body is sent.
	bool sent = send_all(fd, req);
	if (sent && chunked) {
		// Sends 4096-byte chunks, each after its hex length line. A 70000-byte body, for instance,
		// makes 17 full chunks and one of 368 (0x170), followed by the zero chunk.
		for (size_t at = 0; sent && at < body.size(); at += 4096) {
			std::string part = body.substr(at, 4096);
			char len[16];
			snprintf(len, sizeof(len), "%zx\r\n", part.size());
			sent = send_all(fd, len + part + "\r\n");
		}
		if (sent)
			send_all(fd, "0\r\n\r\n");
	} else if (sent) {
		// This send's result is ignored, and the reply is read either way.
		send_all(fd, body);
	}
	HttpReply r = http_read_reply(fd);
	close(fd);
	return r;
}
