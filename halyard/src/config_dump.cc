/* Writes a read configuration to the debug trace, one field per line. */
#include "config.h"
#include "debug.h"

// Every dump line goes through debug_trace with __func__ as the name after its "%s -> " prefix, so
// each line shows which dump function wrote it; at TRACE_DEBUG it appears only when g_debug_level
// is 3 or more.
#define dump_line(fmt, ...) debug_trace(TRACE_DEBUG, __func__, "%s -> " fmt "\n", ##__VA_ARGS__)

static inline const char *text_or_none(const char *s)
{
	// The name and text fields may be null, and passing null to %s is not defined by C, so
	// "(none)" is printed in their place.
	return s ? s : "(none)";
}

void uci_mtr_debug_request(const dnp3_request *r)
{
	dump_line("---- instance (id=%s) ----", text_or_none(r->id));
	dump_line("name=%s", text_or_none(r->name));
	dump_line("enable=%d", r->enable);
	dump_line("index=%d", r->index);
	dump_line("index_count=%d", r->index_count);
	dump_line("data_type=%d", r->data_type);
	dump_line("master_id=%d", r->master_id);
}

void uci_mtr_debug_client_config(const dnp3_client *c)
{
	// Only the union member picked by is_tcp holds this client's settings, so the master options
	// are taken from that member, as dnp3_client_master does.
	const dnp3_master_opts *m = c->is_tcp ? &c->tcp.master : &c->serial.master;

	dump_line("---- client config (id=%s, %zd requests) ----", text_or_none(c->id),
	     c->request_count);
	dump_line("is_tcp=%d", c->is_tcp);
	if (c->is_tcp) {
		dump_line("ip=%s", text_or_none(c->tcp.ip));
		dump_line("port=%d", c->tcp.port);
	} else {
		dump_line("port=%s", text_or_none(c->serial.port));
		dump_line("baud_rate=%d", c->serial.baud_rate);
		dump_line("data_bits=%d", c->serial.data_bits);
		dump_line("stop_bits=%d", c->serial.stop_bits);
		dump_line("flow_control=%d", c->serial.flow_control);
		dump_line("time_duration=%d", c->serial.time_duration);
		dump_line("parity=%d", c->serial.parity);
	}
	dump_line("name=%s", text_or_none(m->name));
	dump_line("enable=%d", m->enable);
	dump_line("save_to_flash=%d", m->save_to_flash);
	dump_line("master_id=%d", m->master_id);
	dump_line("integrity_period=%d", m->integrity_period);
	dump_line("local_addr=%d", m->local_addr);
	dump_line("remote_addr=%d", m->remote_addr);
	dump_line("timeout=%d", m->timeout);

	// Requests follow their client's fields, so each client's block in the trace ends with its own
	// requests.
	for (size_t i = 0; i < c->request_count; i++)
		uci_mtr_debug_request(&c->requests[i]);
}

void uci_mtr_debug_config(const dnp3_config *cfg)
{
	// Each client in turn dumps its own requests, giving a config, client, request nesting in the
	// trace.
	dump_line("---- config (%zd clients) ----", cfg->client_count);
	for (size_t i = 0; i < cfg->client_count; i++)
		uci_mtr_debug_client_config(&cfg->clients[i]);
}
