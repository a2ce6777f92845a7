// A minimal HTTP/1.1 client for the bridge tests: one request per connection.
#pragma once

#include <string>
#include <vector>

struct HttpReply {
	int status = 0;		// 0: no answer
	std::string headers;
	std::string body;
};

// method path on 127.0.0.1:port; extra: whole header lines without CRLF.
// Host (127.0.0.1) and, for POST, Content-Type (application/json) are
// sent unless extra has them. With chunked set the body goes in chunks,
// without a Content-Length. source: the local address to send from (any
// of 127/8), "" for the default.
HttpReply http_request(int port, const std::string &method, const std::string &path, const std::string &body = "",
		       const std::vector<std::string> &extra = {}, bool chunked = false,
		       const std::string &source = "");

// Sends text as it is and reads the answer to its end.
HttpReply http_exchange(int port, const std::string &text, const std::string &source = "");

// A TCP connection to 127.0.0.1:port from source ("" for the default); -1 on failure.
int http_connect(int port, const std::string &source = "");

// Reads fd's answer up to the server's end of the stream.
HttpReply http_read_reply(int fd);
