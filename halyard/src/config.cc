/* Reader of the "dnp3_client" UCI package into dnp3_config records. */
#include <ctype.h>
#include <errno.h>
#include <limits.h>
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

/*
 * Options are read from the section in hand. The helper library's reads look
 * the section up by name, a walk of the package per option, which made a
 * read grow with clients x sections x options x sections.
 */
static const char *opt_text(struct uci_context *ctx, struct uci_section *s, const char *name)
{
	return uci_lookup_option_string(ctx, s, name);
}

/* Heap copy of the option's text; NULL when it is absent or out of memory. */
static char *opt_copy(struct uci_context *ctx, struct uci_section *s, const char *name)
{
	const char *text = opt_text(ctx, s, name);

	return text ? strdup(text) : NULL;
}

/* An integer as the helper library reads one: blanks around it and a sign
 * allowed; def when absent, a list, not a number or outside int. */
static int opt_int(struct uci_context *ctx, struct uci_section *s, const char *name, int def)
{
	const char *text = opt_text(ctx, s, name);
	char *end;
	long n;

	if (!text)
		return def;
	errno = 0;
	n = strtol(text, &end, 10);
	if (end == text || errno || n < INT_MIN || n > INT_MAX)
		return def;
	while (isspace((unsigned char)*end))
		end++;
	return *end ? def : (int)n;
}

/* 0 when the option holds a decimal number, stored into the field. */
static int opt_read(struct uci_context *ctx, struct uci_section *s,
		    const struct opt_field *f, void *rec)
{
	const char *text = opt_text(ctx, s, f->name);
	char *field = (char *)rec + f->offset;

	if (f->kind == OPT_U8)
		return dnp3_parse_char((uint8_t *)field, text);
	return dnp3_parse_int((int *)field, text);
}

/* Required options in table order: the name of the first that does not
 * parse, or NULL when all did. Silent: the callers trace. */
static const char *opt_first_unread(struct uci_context *ctx, struct uci_section *s,
				    const struct opt_field *f, size_t n, void *rec)
{
	for (size_t i = 0; i < n; i++)
		if (opt_read(ctx, s, &f[i], rec))
			return f[i].name;
	return NULL;
}

/* Required options, in table order; the first failure refuses the section. */
static int opt_read_all(struct uci_context *ctx, struct uci_section *s,
			const struct opt_field *f, size_t n, void *rec,
			const char *func)
{
	const char *failed = opt_first_unread(ctx, s, f, n, rec);

	if (failed)
		debug_trace(TRACE_ERROR, func, "%s -> Failed to parse option %s\n", failed);
	return failed ? -1 : 0;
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

	if (!s || !opts)
		return -1;

	opts->name = opt_copy(ctx, s, "name");
	if (opt_read_all(ctx, s, enable, N(enable), opts, __func__))
		goto refuse;
	if (opt_read(ctx, s, save, opts))
		debug_trace(TRACE_ERROR, __func__,
			    "%s -> Failed to parse option %s. Will use default database\n",
			    save[0].name);
	if (opt_read_all(ctx, s, link, N(link), opts, __func__))
		goto refuse;
	opts->integrity_period = opt_int(ctx, s, "integrity_period", 60);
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

	opts->ip = opt_copy(ctx, s, "ip");
	if (!opts->ip) {
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to parse option %s\n", "ip");
		return -1;
	}
	if (opt_read_all(ctx, s, port, N(port), opts, __func__) ||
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

	if (opt_read(ctx, s, duration, opts))
		debug_trace(TRACE_ERROR, __func__, "%s -> Failed to parse option %s\n",
			    duration[0].name);

	if (uci_mtr_parse_opts(ctx, s, &opts->master)) {
		free_text(&opts->port);
		return -1;
	}
	return 0;
}

/* The options of an "instance" section but "name": the option that refuses
 * the section, or NULL. Silent, so that the package can be read once ahead. */
static const char *inst_read(struct uci_context *ctx, struct uci_section *s, dnp3_request *req)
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
	const char *failed = opt_first_unread(ctx, s, range, N(range), req);

	if (failed)
		return failed;
	/* "count" is the last index: below "index" the range would wrap. */
	if (req->index_count < req->index)
		return "count";
	return opt_first_unread(ctx, s, client, N(client), req);
}

int uci_mtr_parse_inst_opts(struct uci_context *ctx, struct uci_section *s,
			    dnp3_request *req)
{
	const char *failed;

	if (!s || !req)
		return -1;

	req->name = opt_copy(ctx, s, "name");
	failed = inst_read(ctx, s, req);
	if (!failed)
		return 0;
	debug_trace(TRACE_ERROR, __func__, "%s -> Failed to parse option %s\n", failed);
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

/*
 * Each client takes its requests from the whole package. Walking it per client
 * and parsing every "instance" section again made a read grow with clients x
 * sections, so a read notes every instance section once and each client
 * picks its own from the notes. The result and the traces are those of the
 * walk: a refused section is parsed again per client for its traces, and
 * while debug traces are on, which name every section for every client, the
 * walk itself runs.
 */
struct inst_note {
	struct uci_section *s;
	const char *name;	/* option "name", in the package */
	dnp3_request req;	/* values only: no texts */
	bool refused;
};

struct inst_notes {
	struct inst_note *v;
	size_t n;
};

static bool tracing_sections(void)
{
	return __atomic_load_n(&g_debug_level, __ATOMIC_RELAXED) >= TRACE_DEBUG;
}

/* False when out of memory: the clients then walk the package. */
static bool inst_notes_read(struct uci_context *ctx, struct uci_package *p,
			    struct inst_notes *notes)
{
	struct uci_element *e;
	size_t n = 0;

	uci_foreach_element(&p->sections, e)
		n += type_is(uci_to_section(e)->type, "instance");
	notes->n = 0;
	notes->v = static_cast<struct inst_note *>(calloc(n ? n : 1, sizeof(*notes->v)));
	if (!notes->v)
		return false;

	uci_foreach_element(&p->sections, e) {
		struct uci_section *s = uci_to_section(e);
		struct inst_note *k;

		if (!type_is(s->type, "instance"))
			continue;
		k = &notes->v[notes->n++];
		k->s = s;
		k->name = opt_text(ctx, s, "name");
		k->refused = inst_read(ctx, s, &k->req) != NULL;
	}
	return true;
}

/* uci_mtr_parse_requests from the notes: the same array, the same traces. */
static dnp3_request *inst_notes_requests(struct uci_context *ctx, const struct inst_notes *notes,
					 unsigned int client_number, size_t *count)
{
	static const char func[] = "uci_mtr_parse_requests";
	dnp3_request *reqs;
	size_t own = 0;

	for (size_t i = 0; i < notes->n; i++)
		own += !notes->v[i].refused && (unsigned int)notes->v[i].req.master_id == client_number;
	*count = 0;
	/* One zeroed slot past the last, as the walk's array always has. */
	reqs = static_cast<dnp3_request *>(calloc(own + 1, sizeof(*reqs)));
	if (!reqs)
		return NULL;

	for (size_t i = 0; i < notes->n; i++) {
		const struct inst_note *k = &notes->v[i];
		dnp3_request *r = &reqs[*count];

		if (k->refused) {
			dnp3_request again = {};

			uci_mtr_parse_inst_opts(ctx, k->s, &again);
			debug_trace(TRACE_ERROR, func, "%s -> Failed to parse options\n");
			continue;
		}
		if ((unsigned int)k->req.master_id != client_number)
			continue;
		*r = k->req;
		r->id = strdup(k->s->e.name);
		if (!r->id) {
			debug_trace(TRACE_ERROR, func, "%s -> Failed to allocate memory\n");
			memset(r, 0, sizeof(*r));
			continue;
		}
		r->name = k->name ? strdup(k->name) : NULL;
		++*count;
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
				      const struct inst_notes *notes, struct uci_section *s,
				      dnp3_client *c)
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
		unsigned int number = (unsigned int)dnp3_client_master(c)->master_id;

		c->requests = notes ? inst_notes_requests(ctx, notes, number, &c->request_count)
				    : uci_mtr_parse_requests(ctx, p, number, &c->request_count);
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
	struct inst_notes notes = {};
	bool noted = false;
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
	if (n && !tracing_sections())
		noted = inst_notes_read(ctx, p, &notes);

	uci_foreach_element(&p->sections, e) {
		struct uci_section *s = uci_to_section(e);
		dnp3_client *c;

		if (!is_client_section(s))
			continue;
		c = &cfg->clients[cfg->client_count];
		if (uci_mtr_read_client_config(ctx, p, noted ? &notes : NULL, s, c))
			continue;

		if (dnp3_client_master(c)->enable || (cfg->keep_disabled_tcp && c->is_tcp)) {
			cfg->client_count++;
		} else {
			debug_trace(TRACE_INFO, __func__, "%s -> Skipping disabled client %s\n", c->id);
			uci_mtr_free_client_config(c);
		}
	}

	free(notes.v);
	uci_free_context(ctx);
	return 0;

fail:
	uci_free_context(ctx);
	uci_mtr_free_config(cfg);
	return -1;
}
