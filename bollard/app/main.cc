// iec60870-client-app: the IEC client application built from bollard's
// engine - configured clients polling into the measurement store, and the
// bus object "iec60870_client.app" with "status", "test" and "scan".
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "ubox.h"
#include <libubus.h>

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
std::string bus_failure(const char *socket)
{
	ubus_context *ctx = ubus_connect(socket);
	if (!ctx)
		return "cannot connect to the bus";
	uint32_t id;
	bool taken = ubus_lookup_id(ctx, APP_OBJECT, &id) == 0;
	ubus_free(ctx);
	if (taken)
		return std::string(APP_OBJECT) + " is already on the bus: another instance is running";
	return std::string("cannot register ") + APP_OBJECT + " on the bus";
}

int usage(FILE *to, const char *prog)
{
	fprintf(to, "Usage: %s [-s SOCKET]\n"
		    "  -s SOCKET  the bus socket (default: the bus's own)\n"
		    "Runs the configured IEC 60870-5 clients of the UCI package iec60870_client,\n"
		    "stores what they receive and serves iec60870_client.app on the bus.\n", prog);
	return to == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
	const char *socket = nullptr;
	int opt;
	if (argc > 1 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")))
		return usage(stdout, argv[0]);
	while ((opt = getopt(argc, argv, "s:")) != -1) {
		if (opt != 's')
			return usage(stderr, argv[0]);
		socket = optarg;
		bollard::ubus_status_set_socket(optarg);
	}
	if (optind < argc)
		return usage(stderr, argv[0]);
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
		return startup_failure(bus_failure(socket));
	}
	_log(1, "IEC 60870-5 client application running\n");
	uloop_run();
	_log(1, "IEC 60870-5 client application stopping\n");
	ubus_cleanup();
	config_free(&g_cfg);
	uloop_done();
	return 0;
}
