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
// With chunked set the body goes in chunks, without a Content-Length.
HttpReply http_request(int port, const std::string &method, const std::string &path, const std::string &body = "",
		       const std::vector<std::string> &extra = {}, bool chunked = false);
