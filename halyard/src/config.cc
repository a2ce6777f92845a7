/* Reader of the "dnp3_client" UCI package into dnp3_config records. */
#include <stdlib.h>
#include <string.h>

#include <uci.h>
#include <ucix.h>
#include <ltermios.h>

#include "config.h"
#include "debug.h"

#define PKG "dnp3_client"

enum opt_kind { OPT_INT, OPT_U8 };

struct opt_field {
	const char *name;
	size_t offset;
	enum opt_kind kind;
};

static inline int type_is(const char *type, const char *word)
{
	return type && !strncmp(type, word, strlen(word));
}

static inline int is_client_section(const struct uci_section *s)
{
	return type_is(s->type, "tcp_client") || type_is(s->type, "serial_client");
}

/* 0 when the option holds a decimal number, stored into the field. */
static int opt_read(struct uci_context *ctx, const char *sec,
		    const struct opt_field *f, void *rec)
{
	char *text = ucix_get_option_cfg(ctx, PKG, sec, f->name);
	char *field = (char *)rec + f->offset;
	int rc;

	if (f->kind == OPT_U8)
		rc = dnp3_parse_char((uint8_t *)field, text);
	else
		rc = dnp3_parse_int((int *)field, text);
	free(text);
	return rc;
}

/* Required options, in table order; the first failure refuses the section. */
static int opt_read_all(struct uci_context *ctx, const char *sec,
			const struct opt_field *f, size_t n, void *rec,
			const char *func)
{
	for (size_t i = 0; i < n; i++) {
		if (opt_read(ctx, sec, &f[i], rec)) {
			debug_trace(TRACE_ERROR, func, "%s -> Failed to parse option %s\n",
				    f[i].name);
			return -1;
		}
	}
	return 0;
}

#define FIELD(type, opt, member, kind) { opt, offsetof(type, member), kind }
#define N(a) (sizeof(a) / sizeof((a)[0]))

int dnp3_parse_int(int *out, const char *text)
{
	char *end;
	long v;

	if (!text)
		return 1;
	v = strtol(text, &end, 10);
	if (end == text || *end)
		return 1;
	*out = (int)v;
	return 0;
}

int dnp3_parse_char(uint8_t *out, const char *text)
{
	int v;

	if (dnp3_parse_int(&v, text))
		return 1;
	*out = (uint8_t)v;
	return 0;
}

int dnp3_parse_string(char **out, char *text)
{
	if (!text)
		return 1;
	*out = text;
	return 0;
}

static int text_code(const char *text, const char *const *names, int n)
{
	for (int i = 0; text && i < n; i++)
		if (!strcmp(text, names[i]))
			return i;
	return 0;
}

int parse_flow_control(const char *text)
{
	static const char *const names[] = { "none", "rts/cts", "xon/xoff" };

	return text_code(text, names, N(names));
}

int parse_parity(const char *text)
{
	static const char *const names[] = { "none", "even", "odd", "mark", "space" };

	return text_code(text, names, N(names));
}

static inline void free_text(char **p)
{
	free(*p);
	*p = NULL;
}

int uci_mtr_parse_opts(struct uci_context *ctx, struct uci_section *s,
		       dnp3_master_opts *opts)
{
	static const struct opt_field enable[] = {
		FIELD(dnp3_master_opts, "enabled", enable, OPT_U8),
	};
	static const struct opt_field save[] = {
		FIELD(dnp3_master_opts, "save_to_flash", save_to_flash, OPT_U8),
	};
	static const struct opt_field link[] = {
		FIELD(dnp3_master_opts, "local_addr", local_addr, OPT_INT),
		FIELD(dnp3_master_opts, "remote_addr", remote_addr, OPT_INT),
		FIELD(dnp3_master_opts, "timeout", timeout, OPT_INT),
	};
	const char *sec;

	if (!s || !opts)
		return -1;
	sec = s->e.name;

	opts->name = ucix_get_option_cfg(ctx, PKG, sec, "name");
	if (opt_read_all(ctx, sec, enable, N(enable), opts, __func__))
		goto refuse;
	if (opt_read(ctx, sec, save, opts))
		debug_trace(TRACE_ERROR, __func__,
			    "%s -> Failed to parse option %s. Will use default database\n",
			    save[0].name);
	if (opt_read_all(ctx, sec, link, N(link), opts, __func__))
		goto refuse;
	opts->integrity_period = ucix_get_option_int(ctx, PKG, sec, "integrity_period", 60);
	return 0;

refuse:
	free_text(&opts->name);
	return -1;
}

/* The client's number is its section name; anonymous sections have none. */
static int parse_client_number(const struct uci_section *s, dnp3_master_opts *m,
			       const char *func)
{
	if (dnp3_parse_int(&m->master_id, s->e.name)) {
		debug_trace(TRACE_ERROR, func, "%s -> Failed to parse %s\n", "client_id");
		return -1;
	}
	return 0;
}

int uci_mtr_parse_tcp_opts(struct uci_context *ctx, struct uci_section *s,
			   dnp3_tcp_opts *opts)
{
	static const struct opt_field port[] = {
		FIELD(dnp3_tcp_opts, "port", port, OPT_INT),
	};

	if (!s || !opts)
		return -1;
	if (parse_client_number(s, &opts->master, __func__))
		return -1;

	opts->ip = ucix_get_option_cfg(ctx, PKG, s->e.name, "ip");
	if (!opts->ip) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to parse option %s\n", "ip");
		return -1;
	}
	if (opt_read_all(ctx, s->e.name, port, N(port), opts, __func__) ||
	    uci_mtr_parse_opts(ctx, s, &opts->master)) {
		free_text(&opts->ip);
		return -1;
	}
	return 0;
}

int uci_mtr_parse_serial_opts(struct uci_context *ctx, struct uci_section *s,
			      dnp3_serial_opts *opts)
{
	static const struct opt_field duration[] = {
		FIELD(dnp3_serial_opts, "time_duration", time_duration, OPT_INT),
	};
	struct serial_settings ss;

	if (!s || !opts)
		return -1;
	if (parse_client_number(s, &opts->master, __func__))
		return -1;

	memset(&ss, 0, sizeof(ss));
	if (ltermios_read_settings(&ss, ctx, PKG, s->e.name)) {
		debug_trace(TRACE_ERROR, __func__, "%s -> ltermios_read_settings failed: %s\n",
			    ss.error);
		return -1;
	}
	if (ltermios_validate_settings(&ss)) {
		debug_trace(TRACE_ERROR, __func__, "%s -> ltermios_validate_settings failed: %s\n",
			    ss.error);
		return -1;
	}

	opts->port = strdup(ss.device);
	if (!opts->port) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to allocate memory\n");
		return -1;
	}
	opts->baud_rate = (int)ss.baudrate;
	opts->data_bits = ss.databits;
	opts->stop_bits = ss.stopbits == 2 ? 3 : 1;
	opts->parity = parse_parity(ss.parity);
	opts->flow_control = parse_flow_control(ss.flowcontrol);

	if (opt_read(ctx, s->e.name, duration, opts))
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to parse option %s\n",
			    duration[0].name);

	if (uci_mtr_parse_opts(ctx, s, &opts->master)) {
		free_text(&opts->port);
		return -1;
	}
	return 0;
}

int uci_mtr_parse_inst_opts(struct uci_context *ctx, struct uci_section *s,
			    dnp3_request *req)
{
	static const struct opt_field range[] = {
		FIELD(dnp3_request, "enabled", enable, OPT_U8),
		FIELD(dnp3_request, "data_type", data_type, OPT_INT),
		FIELD(dnp3_request, "index", index, OPT_INT),
		FIELD(dnp3_request, "count", index_count, OPT_INT),
	};
	static const struct opt_field client[] = {
		FIELD(dnp3_request, "client_id", master_id, OPT_INT),
	};

	if (!s || !req)
		return -1;

	req->name = ucix_get_option_cfg(ctx, PKG, s->e.name, "name");
	if (opt_read_all(ctx, s->e.name, range, N(range), req, __func__))
		goto refuse;
	/* "count" is the last index: below "index" the range would wrap. */
	if (req->index_count < req->index) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to parse option %s\n", "count");
		goto refuse;
	}
	if (opt_read_all(ctx, s->e.name, client, N(client), req, __func__))
		goto refuse;
	return 0;

refuse:
	free_text(&req->name);
	return -1;
}

void uci_mtr_free_request(dnp3_request *r)
{
	if (!r)
		return;
	free(r->id);
	free(r->name);
	memset(r, 0, sizeof(*r));
}

static void free_requests(dnp3_request *reqs, size_t n)
{
	for (size_t i = 0; i < n; i++)
		uci_mtr_free_request(&reqs[i]);
	free(reqs);
}

dnp3_request *uci_mtr_parse_requests(struct uci_context *ctx, struct uci_package *p,
				     unsigned int client_number, size_t *count)
{
	struct uci_element *e;
	dnp3_request *reqs, *grown;
	size_t cap = 2;

	if (!p || !count)
		return NULL;
	*count = 0;
	reqs = static_cast<dnp3_request *>(calloc(cap, sizeof(*reqs)));
	if (!reqs)
		return NULL;

	uci_foreach_element(&p->sections, e) {
		struct uci_section *s = uci_to_section(e);
		dnp3_request *r = &reqs[*count];

		debug_trace(TRACE_DEBUG, __func__, "%s -> s->type %s\n", s->type);
		if (!type_is(s->type, "instance"))
			continue;

		r->id = strdup(e->name);
		if (!r->id) {
			debug_trace(TRACE_ERROR, __func__, "%s -> Failed to allocate memory\n");
			continue;
		}
		if (uci_mtr_parse_inst_opts(ctx, s, r)) {
			debug_trace(TRACE_ERROR, __func__, "%s -> Failed to parse options\n");
			uci_mtr_free_request(r);
			continue;
		}
		debug_trace(TRACE_DEBUG, __func__, "%s -> client_id %d i.client_id %d i.enable %d\n",
			    (int)client_number, r->master_id, r->enable);
		if ((unsigned int)r->master_id != client_number) {
			uci_mtr_free_request(r);
			continue;
		}

		if (++*count < cap)
			continue;
		grown = static_cast<dnp3_request *>(realloc(reqs, 2 * cap * sizeof(*reqs)));
		if (!grown) {
			/* The kept requests own their texts: release them with the array. */
			free_requests(reqs, *count);
			*count = 0;
			return NULL;
		}
		reqs = grown;
		memset(reqs + cap, 0, cap * sizeof(*reqs));
		cap *= 2;
	}

	return reqs;
}

void uci_mtr_free_client_config(dnp3_client *c)
{
	if (!c)
		return;
	free(c->is_tcp ? c->tcp.ip : c->serial.port);
	free(c->id);
	free(dnp3_client_master(c)->name);
	free_requests(c->requests, c->request_count);
	/* The slot may be reused for the next section: leave nothing behind. */
	memset(c, 0, sizeof(*c));
}

void uci_mtr_free_config(dnp3_config *cfg)
{
	if (!cfg || !cfg->clients)
		return;
	for (size_t i = 0; i < cfg->client_count; i++)
		uci_mtr_free_client_config(&cfg->clients[i]);
	free(cfg->clients);
	cfg->clients = NULL;
	cfg->client_count = 0;
}

/* Fills *c from one client section; 0 when it parsed, passed and has requests. */
static int uci_mtr_read_client_config(struct uci_context *ctx, struct uci_package *p,
				      struct uci_section *s, dnp3_client *c)
{
	int rc;

	c->requests = NULL;
	c->request_count = 0;
	c->id = strdup(s->e.name);
	if (!c->id) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to allocate memory\n");
		return -1;
	}
	debug_trace(TRACE_DEBUG, __func__, "%s -> uci->type: %s uci->name %s\n",
		    s->type, s->e.name);

	if (type_is(s->type, "tcp_client")) {
		c->is_tcp = 1;
		rc = uci_mtr_parse_tcp_opts(ctx, s, &c->tcp);
		if (!rc)
			rc = check_tcp_master_opts(&c->tcp);
	} else {
		c->is_tcp = 0;
		rc = uci_mtr_parse_serial_opts(ctx, s, &c->serial);
		if (!rc)
			rc = check_serial_master_opts(&c->serial);
	}
	if (!rc) {
		c->requests = uci_mtr_parse_requests(ctx, p, (unsigned int)dnp3_client_master(c)->master_id,
						     &c->request_count);
		if (!c->requests)
			rc = -1;
	}
	if (rc)
		uci_mtr_free_client_config(c);
	return rc ? -1 : 0;
}

int uci_mtr_read_config(dnp3_config *cfg)
{
	struct uci_context *ctx;
	struct uci_package *p = NULL;
	struct uci_element *e;
	size_t n = 0;

	if (!cfg)
		return -1;
	cfg->clients = NULL;
	cfg->client_count = 0;

	ctx = uci_init();
	if (!ctx)
		return -1;

	uci_load(ctx, PKG, &p);
	if (!p) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed load uci package\n");
		goto fail;
	}

	uci_foreach_element(&p->sections, e)
		n += is_client_section(uci_to_section(e));
	if (n && !(cfg->clients = static_cast<dnp3_client *>(calloc(n, sizeof(*cfg->clients)))))
		goto fail;

	uci_foreach_element(&p->sections, e) {
		struct uci_section *s = uci_to_section(e);
		dnp3_client *c;

		if (!is_client_section(s))
			continue;
		c = &cfg->clients[cfg->client_count];
		if (uci_mtr_read_client_config(ctx, p, s, c))
			continue;

		if (dnp3_client_master(c)->enable || (cfg->keep_disabled_tcp && c->is_tcp)) {
			cfg->client_count++;
		} else {
			debug_trace(TRACE_INFO, __func__, "%s -> Skipping disabled client %s\n", c->id);
			uci_mtr_free_client_config(c);
		}
	}

	uci_free_context(ctx);
	return 0;

fail:
	uci_free_context(ctx);
	uci_mtr_free_config(cfg);
	return -1;
}
