// The JSON-RPC 2.0 endpoint: "call" (with the "session" object's "login"
// and "destroy") and "list", checked against sessions and the access list.
#pragma once

#include <functional>
#include <string>

#include "bus_pool.h"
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

class Rpc {
public:
	// settings: read afresh for every request (password and access changes
	// apply without a restart).
	Rpc(BusPool &bus, Sessions &sessions, std::function<Settings()> settings)
		: bus_(bus), sessions_(sessions), settings_(std::move(settings)) {}

	// The JSON text answering one request body.
	std::string handle(const std::string &body);

private:
	json_object *dispatch(json_object *req, json_object *id);
	json_object *call(json_object *params, json_object *id);
	json_object *login(json_object *args, json_object *id);
	json_object *list(json_object *params, json_object *id);

	BusPool &bus_;
	Sessions &sessions_;
	std::function<Settings()> settings_;
};

// {"jsonrpc":"2.0","id":ID,"error":{"code":CODE,"message":MESSAGE}}
std::string rpc_error_text(int code, const char *message);

} // namespace busweb
