/* Range checks of parsed client and request options; each reports every fault. */
#include "config.h"
#include "debug.h"

/* Highest DNP3 link address that is not reserved. */
#define DNP3_ADDR_MAX 65519u

static int not_initialized(const char *func)
{
	debug_trace(TRACE_ERROR, func, "%s -> Options not inicialized\n");
	return -1;
}

int check_master_opts(const dnp3_master_opts *opts)
{
	int rc = 0;

	if (!opts)
		return not_initialized(__func__);

	const struct {
		const char *name;
		int value;
		unsigned int max;
	} rows[] = {
		{ "local_addr", opts->local_addr, DNP3_ADDR_MAX },
		{ "remote_addr", opts->remote_addr, DNP3_ADDR_MAX },
		{ "integrity_period", opts->integrity_period, 60 },
		{ "timeout", opts->timeout, 60 },
	};

	/* Compared unsigned, so negative values fail too. */
	for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) {
		if ((unsigned int)rows[i].value > rows[i].max) {
			debug_trace(TRACE_ERROR, __func__, "%s -> Bad %s option\n", rows[i].name);
			rc = 1;
		}
	}
	return rc;
}

int check_tcp_master_opts(const dnp3_tcp_opts *opts)
{
	int rc = 0;

	if (!opts)
		return not_initialized(__func__);
	if (!opts->ip) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Missing %s option\n", "ip");
		rc = 1;
	}
	if (opts->port < 1 || opts->port > 65535) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Bad %s option\n", "port");
		rc = 1;
	}
	if (check_master_opts(&opts->master))
		rc = 1;
	return rc;
}

int check_serial_master_opts(const dnp3_serial_opts *opts)
{
	if (!opts)
		return not_initialized(__func__);
	/* The line settings were validated by the serial-settings library on reading. */
	return check_master_opts(&opts->master) ? 1 : 0;
}

int check_instance_opts(const dnp3_request *req)
{
	int rc = 0;

	if (!req)
		return not_initialized(__func__);
	if (!req->enable) {
		debug_trace(TRACE_INFO, __func__, "%s -> Instance disabled\n");
		rc = 1;
	}
	if (!req->index_count) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Bad %s option\n", "count");
		rc = 1;
	}
	if (!req->master_id) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Missing %s option\n", "client_id");
		rc = 1;
	}
	return rc;
}
