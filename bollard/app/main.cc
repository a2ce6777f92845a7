// iec60870-client-app: the IEC client application built from bollard's
// engine - configured clients polling into the measurement store, and the
// bus object "iec60870_client.app" with "status", "test" and "scan".
#include <libubox/uloop.h>
#include <libubus.h>

#include <cstdio>
#include <string>

#include "client.h"
#include "config.h"
#include "db.h"
#include "db_folder.h"
#include "logger.h"
#include "rpc.h"
#include "ubus_status.h"

namespace {

const char APP_OBJECT[] = "iec60870_client.app";

// Start-up failures are told on standard error as well: the system log is
// not where whoever just started the program looks first.
int startup_failure(const std::string &why)
{
	fprintf(stderr, "iec60870-client-app: %s\n", why.c_str());
	return 1;
}

// Why registering on the bus failed, as far as a fresh look at the bus tells.
std::string bus_failure()
{
	ubus_context *ctx = ubus_connect(nullptr);
	if (!ctx)
		return "cannot connect to the bus";
	uint32_t id;
	bool taken = ubus_lookup_id(ctx, APP_OBJECT, &id) == 0;
	ubus_free(ctx);
	if (taken)
		return std::string(APP_OBJECT) + " is already on the bus: another instance is running";
	return std::string("cannot register ") + APP_OBJECT + " on the bus";
}

} // namespace

int main()
{
	g_cfg.rpc_mode = 0;
	rpc_logger_init();
	if (uloop_init() < 0) {
		_log(4, "Failed to initialize event loop\n");
		return startup_failure("cannot set up the event loop");
	}
	if (config_load() != 0) {
		_log(4, "Failed to load configuration\n");
		config_free(&g_cfg);
		return startup_failure("cannot load the UCI package iec60870_client");
	}
	config_print(&g_cfg);
	if (!g_cfg.db_path) {
		_log(4, "Failed to initialize database\n");
		config_free(&g_cfg);
		return startup_failure("the UCI package iec60870_client has no global section");
	}
	const std::string db_path = g_cfg.db_path;
	const std::string why = app_db_folder(db_path, CONFIG_DEFAULT_DB_PATH);
	if (!why.empty() || db_init(g_cfg.db_path) != 0) {
		_log(4, "Failed to initialize database\n");
		config_free(&g_cfg);
		return startup_failure("cannot open the measurement store " + db_path + ": " +
				       (why.empty() ? "the system log tells why" : why));
	}
	if (cl_init(&g_cfg) != 0) {
		_log(4, "Failed to start the IEC clients\n");
		config_free(&g_cfg);
		return startup_failure("cannot start the IEC clients");
	}
	if (ubus_init() != 0) {
		_log(4, "Failed to register on the bus\n");
		config_free(&g_cfg);
		return startup_failure(bus_failure());
	}
	_log(1, "IEC 60870-5 client application running\n");
	uloop_run();
	_log(1, "IEC 60870-5 client application stopping\n");
	ubus_cleanup();
	config_free(&g_cfg);
	uloop_done();
	return 0;
}
