// The JSON-RPC 2.0 endpoint: "call" (with the "session" object's "login"
// and "destroy") and "list", checked against sessions and the access list.
#pragma once

#include <functional>
#include <string>

#include "bus_pool.h"
#include "hash_slots.h"
#include "login_throttle.h"
#include "password.h"
#include "sessions.h"
#include "settings.h"

namespace busweb {

// Error codes of the endpoint.
enum RpcError {
	kParseError = -32700,
	kInvalidRequest = -32600,
	kMethodNotFound = -32601,
	kInvalidParams = -32602,
	kAccessDenied = -32002,
};

// A session id that no login returns, for the login call itself.
extern const char kNullSession[];

// Password hashes computed at once; further logins wait for a slot.
constexpr int kHashSlots = 2;

class Rpc {
public:
	using PasswordCheck = std::function<bool(const std::string &password, const std::string &hash)>;

	// settings: read afresh for every request (password and access changes
	// apply without a restart). check: compares a password with a hash.
	Rpc(BusPool &bus, Sessions &sessions, std::function<Settings()> settings, PasswordCheck check = check_password)
		: bus_(bus), sessions_(sessions), settings_(std::move(settings)), check_(std::move(check)),
		  hashes_(kHashSlots)
	{
	}

	// The JSON text answering one request body from the client at address
	// client (logged and throttled by).
	std::string handle(const std::string &body, const std::string &client);

private:
	json_object *dispatch(json_object *req, json_object *id, const std::string &client);
	json_object *call(json_object *params, json_object *id, const std::string &client);
	json_object *login(json_object *args, json_object *id, const std::string &client);
	json_object *list(json_object *params, json_object *id);

	BusPool &bus_;
	Sessions &sessions_;
	std::function<Settings()> settings_;
	PasswordCheck check_;
	LoginThrottle throttle_;
	HashSlots hashes_;
};

// {"jsonrpc":"2.0","id":ID,"error":{"code":CODE,"message":MESSAGE}}
std::string rpc_error_text(int code, const char *message);

} // namespace busweb
