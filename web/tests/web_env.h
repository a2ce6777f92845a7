// The device in miniature for the bridge tests: a private bus, the plug-in
// host with halyard and bollard, a UCI folder and busweb on a free port.
#pragma once

#include <memory>
#include <string>

#include <json-c/json.h>

#include "http_client.h"
#include "testkit.h"

namespace webtest {

extern const char kUser[];
extern const char kPassword[];

using Json = std::unique_ptr<json_object, int (*)(json_object *)>;
Json parse(const std::string &text);
// JSON text of a member path such as "result" or "error/code" (array
// members by number); "" when absent.
std::string at(json_object *obj, const std::string &path);

// "config user" section with kUser and the hash of kPassword.
std::string user_section();

class Device {
public:
	// extra: more UCI text for the "busweb" package; root: the page's
	// folder ("" for the source tree's).
	explicit Device(const std::string &extra = "", const std::string &root = "");
	~Device();

	testkit::Bus bus;
	std::string uci_dir() const { return bus.dir().file("uci"); }
	void write_package(const std::string &name, const std::string &text);
	int port() const { return port_; }
	pid_t busweb_pid() const { return busweb_->pid(); }
	std::string log() const { return busweb_->log(); }
	// Stops busweb; its exit status (non-zero on sanitizer reports).
	int stop_busweb() { return busweb_->stop(SIGTERM); }

	// POST /ubus from source ("" for the default address).
	HttpReply post(const std::string &body, const std::string &source = "")
	{
		return http_request(port_, "POST", "/ubus", body, {}, false, source);
	}
	// A "call" request; the parsed answer.
	Json call(const std::string &session, const std::string &object, const std::string &method,
		  const std::string &args, const std::string &source = "");
	// The answer to a login.
	Json login_answer(const std::string &user, const std::string &password, const std::string &source = "");
	// A session id of a fresh login, "" on failure.
	std::string login(const std::string &user = kUser, const std::string &password = kPassword,
			  const std::string &source = "");

private:
	std::unique_ptr<testkit::Process> host_;
	std::unique_ptr<testkit::Process> busweb_;
	int port_ = 0;
};

// A loopback TCP port free at the time of asking.
int free_port();

// An established TCP connection to 127.0.0.1:port exists.
bool connected_to(int port);

} // namespace webtest
