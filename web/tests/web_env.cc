/*
 * Starts a live device for end-to-end web tests and talks to it over HTTP. The Device constructor
 * writes UCI packages into the config folder, links two plugins, starts the plugin host on
 * bus.socket() and waits until both RPC objects are published. It then starts busweb on a port the
 * kernel picks and reads that port from busweb's log. Tests post JSON-RPC through call,
 * login_answer and login, and use at to pick values out of the answers. The destructor stops
 * busweb before the host and turns a non-zero busweb exit into a test failure.
 */
#include "web_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "password.h"
#include "time_scale.h"

namespace webtest {

const char kUser[] = "operator";
const char kPassword[] = "correct horse 'battery'";

// The Json owns the parsed tree, with json_object_put as its deleter. Text that does not parse
// gives a null Json, because json_tokener_parse returns NULL for it.
Json parse(const std::string &text)
{
	return Json(json_tokener_parse(text.c_str()), json_object_put);
}

// Walks a slash-separated path such as "result/1/ubus_rpc_session". A part that starts with a
// digit indexes an array, and any other part looks up an object key. The value found comes back as
// plain JSON text, and a missing step anywhere gives "".
std::string at(json_object *obj, const std::string &path)
{
	size_t start = 0;
	while (obj && start <= path.size()) {
		size_t dot = path.find('/', start);
		std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
		json_object *next = nullptr;
		if (json_object_is_type(obj, json_type_array) && !key.empty() && isdigit(key[0])) {
			if (!(next = json_object_array_get_idx(obj, std::stoul(key))))
				return "";
		} else if (!json_object_is_type(obj, json_type_object) || !json_object_object_get_ex(obj, key.c_str(), &next))
			return "";
		obj = next;
		if (dot == std::string::npos)
			return obj ? json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN) : "null";
		start = dot + 1;
	}
	return "";
}

// Hashes kPassword afresh on each call. The trailing blank line lets extra sections follow
// directly.
std::string user_section()
{
	return "config user\n\toption name '" + std::string(kUser) + "'\n\toption password '" +
	       busweb::hash_password(kPassword) + "'\n\n";
}

// Binding to port 0 on loopback makes the kernel choose a port, which getsockname reports. The
// socket is closed before returning, and -1 means bind or getsockname failed.
int free_port()
{
	int s = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(a);
	int port = -1;
	if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
	    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
		port = ntohs(a.sin_port);
	close(s);
	return port;
}

// Searches /proc/net/tcp for the kernel's hex form of the loopback address and this port. The
// state column follows the remote address, 27 characters on, and " 01" there is the established
// state.
bool connected_to(int port)
{
	char local[32];
	snprintf(local, sizeof(local), "0100007F:%04X", port);
	std::string table = testkit::read_file("/proc/net/tcp");
	for (size_t at = table.find(local); at != std::string::npos; at = table.find(local, at + 1))
		if (table.compare(at + 27, 3, " 01") == 0)
			return true;
	return false;
}

Device::Device(const std::string &extra, const std::string &root)
{
	std::string bin = testkit::bin_dir();
	mkdir(uci_dir().c_str(), 0755);
	write_package("busweb", user_section() + extra);
	write_package("dnp3_client", "config global 'global'\n\toption rpc_debug_level '1'\n");
	write_package("iec60870_client", "config global 'global'\n\toption debug_level '4'\n");
	std::string plugins = bus.dir().file("plugins");
	mkdir(plugins.c_str(), 0755);
	for (const char *p : { "halyard.so", "bollard.so" })
		symlink((bin + "/../plugins/" + p).c_str(), (plugins + "/" + p).c_str());
	std::vector<std::string> env = { "UCI_CONFIG_DIR=" + uci_dir() };
	host_ = std::make_unique<testkit::Process>(
		std::vector<std::string>{ bin + "/plugin-host", "-s", bus.socket(), "-d", plugins },
		bus.dir().file("host.log"), env);
	// ubus -t takes whole seconds, so the scaled milliseconds are divided by 1000. A non-zero
	// status means the object never appeared, and the host log goes into the error.
	for (const char *obj : { "dnp3_client.rpc", "iec60870_client.rpc" })
		if (bus.ubus({ "-t", std::to_string(fb_scaled(20000) / 1000), "wait_for", obj }).status)
			throw std::runtime_error(std::string("host did not publish ") + obj + ": " + host_->log());

	busweb_ = std::make_unique<testkit::Process>(
		std::vector<std::string>{ bin + "/busweb", "--listen", "127.0.0.1:0", "--socket", bus.socket(),
					  "--root", root.empty() ? std::string(getenv("FB_SOURCE_DIR")) + "/web/www" : root },
		bus.dir().file("busweb.log"), env);
	// Port 0 in --listen lets busweb choose its port, and the real one is known only from the
	// "listening on" log line.
	std::smatch m;
	static const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)/");
	// Returning true once busweb has exited ends the wait early. port_ is then not set here, and
	// the check below throws with the log.
	testkit::wait_until([&] {
		std::string text = busweb_->log();
		if (!std::regex_search(text, m, listening))
			return !busweb_->running();
		port_ = std::stoi(m[1]);
		return true;
	}, fb_scaled(10000));
	if (!port_)
		throw std::runtime_error("busweb did not start: " + busweb_->log());
}

Device::~Device()
{
	// Sanitizer reports (races, leaks) make busweb's exit status non-zero.
	if (busweb_->running()) {
		int status = busweb_->stop(SIGTERM);
		if (status != 0)
			ADD_FAILURE() << "busweb exited with " << status << ": " << busweb_->log();
	}
	// busweb, the bus client, is torn down before the plugin host it calls.
	busweb_.reset();
	host_.reset();
}

void Device::write_package(const std::string &name, const std::string &text)
{
	std::ofstream(uci_dir() + "/" + name) << text;
}

Json Device::call(const std::string &session, const std::string &object, const std::string &method,
		  const std::string &args, const std::string &source)
{
	// args is spliced in as raw JSON. session, object and method go in unescaped, so they must
	// hold no quote or backslash.
	HttpReply r = post("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"call\",\"params\":[\"" + session + "\",\"" +
			   object + "\",\"" + method + "\"," + args + "]}", source);
	return parse(r.body);
}

// Building the arguments with json-c escapes the quotes and apostrophes in passwords such as
// kPassword, which string splicing would not.
Json Device::login_answer(const std::string &user, const std::string &password, const std::string &source)
{
	json_object *args = json_object_new_object();
	json_object_object_add(args, "username", json_object_new_string(user.c_str()));
	json_object_object_add(args, "password", json_object_new_string(password.c_str()));
	Json r = call("00000000000000000000000000000000", "session", "login",
		      json_object_to_json_string_ext(args, JSON_C_TO_STRING_PLAIN), source);
	json_object_put(args);
	return r;
}

std::string Device::login(const std::string &user, const std::string &password, const std::string &source)
{
	Json r = login_answer(user, password, source);
	std::string sid = at(r.get(), "result/1/ubus_rpc_session");
	// Example: a found id is quoted, 34 characters; substr(1, 32) strips the quotes. Any other
	// length, including "" for a failed login, gives "".
	return sid.size() == 34 ? sid.substr(1, 32) : "";
}

} // namespace webtest
