// iec60870-client-app: the IEC client application built from bollard's
// engine - configured clients polling into the measurement store, and the
// bus object "iec60870_client.app" with "status", "test" and "scan".
#include <stdio.h>
#include <unistd.h>

#include "ubox.h"

#include "client.h"
#include "config.h"
#include "db.h"
#include "logger.h"
#include "rpc.h"
#include "ubus_status.h"

int main(int argc, char **argv)
{
	int opt;
	while ((opt = getopt(argc, argv, "s:")) != -1) {
		if (opt != 's') {
			fprintf(stderr, "Usage: %s [-s SOCKET]\n", argv[0]);
			return 2;
		}
		bollard::ubus_status_set_socket(optarg);
	}
	g_cfg.rpc_mode = 0;
	rpc_logger_init();
	if (uloop_init() < 0) {
		_log(4, "Failed to initialize event loop\n");
		return 1;
	}
	if (config_load() != 0) {
		_log(4, "Failed to load configuration\n");
		config_free(&g_cfg);
		return 1;
	}
	config_print(&g_cfg);
	if (db_init(g_cfg.db_path) != 0) {
		_log(4, "Failed to initialize database\n");
		config_free(&g_cfg);
		return 1;
	}
	if (cl_init(&g_cfg) != 0) {
		_log(4, "Failed to start the IEC clients\n");
		config_free(&g_cfg);
		return 1;
	}
	if (ubus_init() != 0) {
		_log(4, "Failed to register on the bus\n");
		config_free(&g_cfg);
		return 1;
	}
	_log(1, "IEC 60870-5 client application running\n");
	uloop_run();
	_log(1, "IEC 60870-5 client application stopping\n");
	ubus_cleanup();
	config_free(&g_cfg);
	uloop_done();
	return 0;
}
