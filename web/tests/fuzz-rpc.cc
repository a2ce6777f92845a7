// Request bodies as the browser side may send them, through the whole
// JSON-RPC dispatch; the bus socket does not exist, so calls fail fast.
#include <cstddef>
#include <cstdint>
#include <string>

#include <json-c/json.h>

#include "bus_pool.h"
#include "rpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static busweb::BusPool bus("/nonexistent/ubus.sock", 1);
	static busweb::Sessions sessions;
	static busweb::Rpc rpc(bus, sessions, [] {
		busweb::Settings st;
		st.access = busweb::default_access();
		return st;
	});
	std::string answer = rpc.handle(std::string(reinterpret_cast<const char *>(data), size), "192.0.2.1");
	// Every answer is one JSON object.
	json_object *o = json_tokener_parse(answer.c_str());
	if (!o || !json_object_is_type(o, json_type_object))
		__builtin_trap();
	json_object_put(o);
	return 0;
}
