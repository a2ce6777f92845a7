#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool send_all(int fd, const std::string &s)
{
	size_t done = 0;
	while (done < s.size()) {
		ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
		if (n <= 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

} // namespace

HttpReply http_request(int port, const std::string &method, const std::string &path, const std::string &body,
		       const std::vector<std::string> &extra, bool chunked)
{
	HttpReply r;
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in sa{};
	sa.sin_family = AF_INET;
	sa.sin_port = htons(static_cast<uint16_t>(port));
	sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa))) {
		if (fd >= 0)
			close(fd);
		return r;
	}
	std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
	for (const auto &h : extra)
		req += h + "\r\n";
	if (chunked)
		req += "Transfer-Encoding: chunked\r\n\r\n";
	else
		req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
	// The server may answer and close before the whole body is sent.
	bool sent = send_all(fd, req);
	if (sent && chunked) {
		for (size_t at = 0; sent && at < body.size(); at += 4096) {
			std::string part = body.substr(at, 4096);
			char len[16];
			snprintf(len, sizeof(len), "%zx\r\n", part.size());
			sent = send_all(fd, len + part + "\r\n");
		}
		if (sent)
			send_all(fd, "0\r\n\r\n");
	} else if (sent) {
		send_all(fd, body);
	}
	std::string all;
	char buf[8192];
	for (ssize_t n; (n = recv(fd, buf, sizeof(buf), 0)) > 0;)
		all.append(buf, static_cast<size_t>(n));
	close(fd);
	size_t end = all.find("\r\n\r\n");
	if (all.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos)
		return r;
	r.status = atoi(all.c_str() + 9);
	r.headers = all.substr(0, end);
	r.body = all.substr(end + 4);
	return r;
}
