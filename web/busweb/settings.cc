#include "settings.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <uci.h>

namespace busweb {

namespace {

const char kPackage[] = "busweb";

int bounded_int(const char *text, int fallback, int lo, int hi)
{
	if (!text || !*text)
		return fallback;
	char *end = nullptr;
	long v = strtol(text, &end, 10);
	if (*end || v < lo || v > hi)
		return fallback;
	return static_cast<int>(v);
}

void read_access(uci_context *ctx, uci_section *s, std::map<std::string, Access> &out)
{
	const char *object = uci_lookup_option_string(ctx, s, "object");
	if (!object || !*object)
		return;
	Access &a = out[object];
	a.timeout_s = bounded_int(uci_lookup_option_string(ctx, s, "timeout"), a.timeout_s, 1, kMaxCallTimeout);
	uci_option *o = uci_lookup_option(ctx, s, "method");
	if (!o)
		return;
	if (o->type == UCI_TYPE_STRING) {
		a.methods.insert(o->v.string);
		return;
	}
	uci_element *e;
	uci_foreach_element(&o->v.list, e)
		a.methods.insert(e->name);
}

} // namespace

std::map<std::string, Access> default_access()
{
	std::map<std::string, Access> m;
	m["dnp3_client.rpc"] = { { "tcp.test", "serial.test", "get_tags", "get_tag_value" }, 90 };
	m["iec60870_client.rpc"] = { { "test", "scan", "get_tags", "get_tag_value" }, 120 };
	m["iec60870_client.app"] = { { "status", "history", "latest" }, 10 };
	return m;
}

Settings load_settings()
{
	Settings st;
	std::unique_ptr<uci_context, void (*)(uci_context *)> ctx(uci_alloc_context(), uci_free_context);
	uci_package *pkg = nullptr;
	bool any_access = false;

	if (ctx && uci_load(ctx.get(), kPackage, &pkg) == UCI_OK && pkg) {
		uci_element *e;
		uci_foreach_element(&pkg->sections, e) {
			uci_section *s = uci_to_section(e);
			if (!strcmp(s->type, "busweb")) {
				st.session_timeout_s = bounded_int(uci_lookup_option_string(ctx.get(), s, "session_timeout"),
								   st.session_timeout_s, 1, kMaxSessionTimeout);
				st.bus_connections = bounded_int(uci_lookup_option_string(ctx.get(), s, "bus_connections"),
								 st.bus_connections, 1, kMaxBusConnections);
			} else if (!strcmp(s->type, "user")) {
				const char *name = uci_lookup_option_string(ctx.get(), s, "name");
				const char *hash = uci_lookup_option_string(ctx.get(), s, "password");
				if (name && *name && hash && *hash)
					st.password_hashes[name] = hash;
			} else if (!strcmp(s->type, "access")) {
				any_access = true;
				read_access(ctx.get(), s, st.access);
			}
		}
	}
	if (!any_access)
		st.access = default_access();
	return st;
}

} // namespace busweb
