/* Configuration model, UCI loading and the client-section parser. */
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cfgx.h"
#include "logger.h"

#include "channel.h"
#include "config.h"
#include "db.h"
#include "hash_table.h"
#include "io.h"

namespace {

iec_config initial_config()
{
	iec_config c{};

	// rpc_mode starts at 1, so config_load parses client sections whose enabled option is 0 as
	// well until something clears it; config_free carries the value over when it resets the
	// record.
	c.rpc_mode = 1;
	return c;
}

/* Owns a list read from a section. */
struct string_list {
	// rc keeps the return of cfgx_section_get_string_list; callers only log a nonzero rc and go on
	// to read list.count. Copying is deleted so that the destructor frees the list exactly once.
	cfgx_string_list list{};
	int rc = -1;

	string_list(cfgx_context *ctx, cfgx_section *section, const char *name)
	{
		rc = cfgx_section_get_string_list(ctx, section, name, &list);
	}
	~string_list() { cfgx_string_list_free(list); }
	string_list(const string_list &) = delete;
	string_list &operator=(const string_list &) = delete;
};

/* An unsigned decimal that is the whole token: no sign, no blanks, no
 * trailing text, within max. */
bool parse_unsigned(const char *text, unsigned long long max, unsigned long long *out)
{
	// Requiring a digit first rejects a sign and leading blanks that strtoull would accept, and an
	// empty string. Example: "12" passes, "+12", " 12" and "" fail.
	if (!text || *text < '0' || *text > '9')
		return false;
	char *end = nullptr;
	errno = 0;
	unsigned long long v = strtoull(text, &end, 10);
	// errno catches overflow of unsigned long long, *end rejects trailing text such as "12a", and
	// max bounds the value: "70000" fails against a max of 65535.
	if (errno || *end || v > max)
		return false;
	*out = v;
	return true;
}

// hash_table_foreach callback: releases the element's own fields with io_free, then the record
// itself.
void free_io_entry(const void *, void *value, void *)
{
	auto *io = static_cast<iec_io *>(value);

	_log(0, "Freeing IO entry: CA %u IOA %u\n", io->ca, io->ioa);
	io_free(io);
	free(io);
}

void free_io_table(hash_table *table)
{
	hash_table_foreach(table, free_io_entry, nullptr);
	hash_table_free(table);
}

/* Name of a nameless element: "IO <rest>.<ioa>", cut to 9 characters. */
char *nameless_io_name(const char *rest, const char *ioa)
{
	char buf[10];

	// buf holds 9 characters plus the terminator and snprintf cuts the rest. Example: element
	// ":100:5:30" gives rest "5:30" and IOA "100", so "IO 5:30.100" becomes "IO 5:30.1".
	snprintf(buf, sizeof(buf), "IO %s.%s", rest, ioa);
	return strdup(buf);
}

// IO_OK covers both an added element and a skipped duplicate; IO_NO_MEMORY is kept apart so the
// caller logs only the allocation failure.
enum io_result { IO_OK, IO_FAILED, IO_NO_MEMORY };

/* Largest information object address: three octets. */
constexpr unsigned long long IOA_MAX = 16777215;

/* why: what was wrong with a failed element. */
io_result parse_io_element(hash_table *table, const char *element, const char **why)
{
	*why = "out of memory";
	// The element is accepted as "name:ioa:ca[:type]" or ":ioa:ca[:type]". strtok_r writes NULs
	// into its input, so it works on a copy.
	char *copy = strdup(element);
	if (!copy) {
		_log(4, "Failed to allocate memory for IO element\n");
		return IO_NO_MEMORY;
	}
	// calloc leaves name null and type_id 0, which is the type when the element has none or an
	// invalid one.
	auto *io = static_cast<iec_io *>(calloc(1, sizeof(iec_io)));
	if (!io) {
		_log(4, "Failed to allocate memory for IO\n");
		free(copy);
		return IO_NO_MEMORY;
	}
	_log(0, "Parsing IO element: %s\n", element);

	// Every failure is IO_FAILED with *why set, unless an allocation fails.
	io_result result = IO_FAILED;
	char *save = nullptr;
	const char *ioa_tok = nullptr, *ca_tok = nullptr, *type_tok = nullptr;
	std::vector<char> rest;
	unsigned long long ioa = 0, ca = 0;

	if (element[0] == ':') {
		// strtok_r skips the leading ':', so the first token is the IOA and the element gets no
		// name of its own.
		ioa_tok = strtok_r(copy, ":", &save);
		if (!ioa_tok) {
			_log(4, "Invalid IO element: %s\n", element);
			*why = "no IOA";
			goto out;
		}
		_log(0, "IO IOA token: %s, saveptr: %s\n", ioa_tok, save ? save : "");
	} else {
		const char *name_tok = strtok_r(copy, ":", &save);
		if (!name_tok) {
			_log(4, "Invalid IO element: %s\n", element);
			*why = "empty";
			goto out;
		}
		_log(0, "IO name token: %s, saveptr: %s\n", name_tok, save ? save : "");
		ioa_tok = strtok_r(nullptr, ":", &save);
		if (!ioa_tok) {
			_log(4, "Invalid IO element: %s\n", element);
			*why = "no IOA";
			goto out;
		}
		_log(0, "IO IOA token: %s, saveptr: %s\n", ioa_tok, save ? save : "");
		io->name = strdup(name_tok);
		if (!io->name) {
			_log(4, "Failed to allocate memory for IO name\n");
			result = IO_NO_MEMORY;
			goto out;
		}
	}
	// save points just past the IOA's ':'; nothing left there means the CA is missing.
	if (!save || !*save) {
		_log(4, "Invalid IO element, missing CA: %s\n", element);
		*why = "no CA";
		goto out;
	}
	// The remainder ("ca[:type]") is copied before strtok_r cuts it at the next ':', because the
	// generated name is built from the uncut text.
	rest.assign(save, save + strlen(save) + 1);
	ca_tok = strtok_r(nullptr, ":", &save);
	if (!ca_tok) {
		_log(4, "Invalid IO element, missing CA: %s\n", element);
		*why = "no CA";
		goto out;
	}
	// The type is optional. A type that is not a whole decimal within int32 is logged and stored
	// as 0, and the element is still accepted.
	if (save && *save) {
		type_tok = strtok_r(nullptr, ":", &save);
		if (type_tok) {
			_log(0, "IO TypeID token: %s, saveptr: %s\n", type_tok, save ? save : "");
			char *end = nullptr;
			errno = 0;
			long t = strtol(type_tok, &end, 10);
			if (errno || *end || end == type_tok || t < INT32_MIN || t > INT32_MAX) {
				_log(3, "Invalid TypeID in IO element: %s\n", element);
				t = 0;
			}
			io->type_id = static_cast<int>(t);
		}
	}
	// Tokens are checked for range only after the whole element is split, so *why names the first
	// bad field in the order IOA, then CA.
	if (!parse_unsigned(ioa_tok, IOA_MAX, &ioa)) {
		_log(4, "Invalid IOA in IO element: %s\n", element);
		*why = "IOA is not a number from 0 to 16777215";
		goto out;
	}
	// CA 0 is refused as well as anything above CONFIG_MAX_CA.
	if (!parse_unsigned(ca_tok, CONFIG_MAX_CA, &ca) || ca == 0) {
		_log(4, "Invalid CA in IO element: %s\n", element);
		*why = "CA is not a number from 1 to 65535";
		goto out;
	}
	io->ioa = static_cast<uint32_t>(ioa);
	io->ca = static_cast<uint32_t>(ca);
	// A generated name is made only once IOA and CA are valid.
	if (!io->name) {
		io->name = nameless_io_name(rest.data(), ioa_tok);
		if (!io->name) {
			_log(4, "Failed to allocate memory for IO name\n");
			result = IO_NO_MEMORY;
			goto out;
		}
	}
	// A repeated CA/IOA keeps the first element; this one is freed through the out path but still
	// counts as success.
	if (hash_table_find(table, io_key_ptr(io))) {
		_log(0, "CA %u IOA %u already exists in hash table, skipping IO\n", io->ca, io->ioa);
		result = IO_OK;
		goto out;
	}
	_log(0, "Adding IO to hash table: CA %u IOA %u with key 0x%llx\n", io->ca, io->ioa,
	     static_cast<unsigned long long>(io_get_key(io)));
	// From here the table owns io; only the copy is freed.
	if (hash_table_add(table, io_key_ptr(io), io) != HASH_TABLE_ADDED) {
		_log(4, "Failed to add IO to hash table\n");
		*why = "too many objects";
		goto out;
	}
	free(copy);
	return IO_OK;
out:
	// io_free releases whatever name was already set before the failure, then the record goes.
	io_free(io);
	free(io);
	free(copy);
	return result;
}

// seen has one flag for each CA from 0 to CONFIG_MAX_CA, so cas keeps the CAs in first-seen order
// without repeats.
struct ca_collector {
	std::vector<uint16_t> cas;
	std::vector<bool> seen = std::vector<bool>(CONFIG_MAX_CA + 1);
};

void collect_ca(const void *, void *value, void *user)
{
	auto *io = static_cast<const iec_io *>(value);
	auto *c = static_cast<ca_collector *>(user);

	_log(0, "Collecting CA: %u\n", io->ca);
	// The bound keeps a CA above CONFIG_MAX_CA from indexing past seen.
	if (io->ca <= CONFIG_MAX_CA && !c->seen[io->ca]) {
		c->seen[io->ca] = true;
		c->cas.push_back(static_cast<uint16_t>(io->ca));
	}
}

// n is the next free slot in client->tms.
struct read_filler {
	iec_client *client;
	uint32_t n;
};

void add_read_tms(const void *, void *value, void *user)
{
	auto *io = static_cast<const iec_io *>(value);
	auto *f = static_cast<read_filler *>(user);

	// Entries beyond the count that alloc_tms reserved are logged and dropped rather than written
	// past the array.
	if (!io || f->n >= f->client->tms_count || f->n >= CONFIG_MAX_TMS) {
		_log(4, "Invalid data in TMS init callback\n");
		return;
	}
	iec_tms *t = &f->client->tms[f->n++];
	t->type_id = C_RD_NA_1;
	t->ca = static_cast<uint16_t>(io->ca);
	// A read names its object by IOA and asks for one object (noo 1).
	t->qoi_ioa = static_cast<int>(io->ioa);
	t->noo = 1;
	t->read_ex = 0;
	t->client = f->client;
}

// Room for count commands, at most CONFIG_MAX_TMS; false when refused (logged).
bool alloc_tms(iec_client *client, size_t count)
{
	// The limit is checked before tms_count is touched, so a refused count leaves the client as it
	// was.
	if (count > CONFIG_MAX_TMS) {
		_log(4, "Client %s has %zu commands, at most %d are allowed\n", client->name, count,
		     CONFIG_MAX_TMS);
		return false;
	}
	client->tms_count = static_cast<uint32_t>(count);
	// A zero count is accepted with tms left null and tms_count 0.
	if (!count)
		return true;
	client->tms = static_cast<iec_tms *>(calloc(count, sizeof(iec_tms)));
	if (!client->tms) {
		_log(4, "Failed to allocate memory for TMS list\n");
		// tms_count is set back to 0 so that client_free's loop over the commands does not walk a
		// null array.
		client->tms_count = 0;
		_log(4, "Failed to create TMS list for client %s\n", client->name);
		return false;
	}
	return true;
}

int build_tms_list(cfgx_context *ctx, cfgx_section *section, iec_client *client)
{
	_log(0, "Determining number of TMS for client %s\n", client->name);
	_log(0, "Getting unique CA from IO table\n");
	ca_collector collected;
	// CAs come from the IO table first; the "ca" option is read only for interrogations and only
	// when the table names none.
	hash_table_foreach(client->io_table, collect_ca, &collected);

	switch (client->cmd) {
	case C_IC_NA_1: {
		string_list qoi_list(ctx, section, "qoi");
		if (qoi_list.rc != 0)
			_log(3, "Failed to get QOI list for client %s\n", client->name);
		_log(0, "Client %s has %zu QOIs and %zu unique CAs\n", client->name,
		     qoi_list.list.count, collected.cas.size());
		// The limit applies to the raw list, before invalid values are replaced and repeats
		// dropped.
		if (qoi_list.list.count > CONFIG_MAX_QOI) {
			_log(4, "Client %s has %zu QOIs, at most %d are allowed\n", client->name,
			     qoi_list.list.count, CONFIG_MAX_QOI);
			return -1;
		}
		std::vector<int> qois;
		// One flag for each QOI from 0 to 36. In IEC 60870-5-101, QOI 20 is station interrogation
		// and 21 to 36 are groups 1 to 16, so values outside 20..36 become 20. Example: "20",
		// "21", "20", "x" gives {20, 21}.
		bool qoi_seen[37] = {};
		for (size_t i = 0; i < qoi_list.list.count; i++) {
			const char *text = qoi_list.list.items[i];
			unsigned long long v = 0;
			if (!parse_unsigned(text, 36, &v) || v < 20) {
				_log(3, "Invalid QOI value: %s - using default\n", text ? text : "");
				v = 20;
			}
			/* an answer names its CA and QOI only: a repeat could never be told apart */
			if (qoi_seen[v])
				continue;
			qoi_seen[v] = true;
			qois.push_back(static_cast<int>(v));
		}
		if (qois.empty()) {
			_log(3, "Client %s has empty QOI list\n", client->name);
			qois.push_back(20);
		}
		std::vector<uint16_t> &cas = collected.cas;
		// Invalid CAs become 1 and are deduplicated through the same seen flags; with no usable
		// entry at all the client interrogates CA 1.
		if (cas.empty()) {
			_log(0, "Getting CA list from section %s\n", section->id);
			string_list ca_list(ctx, section, "ca");
			if (ca_list.rc != 0)
				_log(4, "Failed to get CA list from section %s\n", section->id);
			for (size_t i = 0; i < ca_list.list.count; i++) {
				const char *text = ca_list.list.items[i];
				unsigned long long v = 0;
				if (!parse_unsigned(text, CONFIG_MAX_CA, &v) || v == 0) {
					_log(3, "Invalid CA value: %s - using default\n", text ? text : "");
					v = 1;
				}
				if (!collected.seen[v]) {
					collected.seen[v] = true;
					cas.push_back(static_cast<uint16_t>(v));
				}
			}
			if (cas.empty()) {
				_log(3, "Client %s has no CA list, using default\n", client->name);
				cas.push_back(1);
			}
		}
		// One command per CA and QOI, laid out CA by CA: 3 CAs and 2 QOIs give 6 commands, ordered
		// CA1/20, CA1/21, CA2/20 and so on. With at most 17 distinct QOIs the product stays far
		// below size_t's range, and alloc_tms refuses anything above CONFIG_MAX_TMS.
		size_t count = qois.size() * cas.size();
		if (!alloc_tms(client, count))
			return -1;
		size_t n = 0;
		for (uint16_t ca : cas)
			for (int qoi : qois) {
				iec_tms *t = &client->tms[n++];
				t->type_id = C_IC_NA_1;
				t->ca = ca;
				t->qoi_ioa = qoi;
				t->client = client;
			}
		return 0;
	}
	case C_RD_NA_1: {
		// A read client gets one command per IO table entry, in the table's iteration order.
		if (!alloc_tms(client, hash_table_size(client->io_table)))
			return -1;
		read_filler filler{ client, 0 };
		hash_table_foreach(client->io_table, add_read_tms, &filler);
		return 0;
	}
	default:
		// Every other command type fails the client; command_not_implemented only chooses the log
		// message.
		if (bollard::command_not_implemented(static_cast<int>(client->cmd)))
			_log(4, "Command type %d is not implemented\n", static_cast<int>(client->cmd));
		else
			_log(4, "Client %s has unsupported command type %d\n", client->name,
			     static_cast<int>(client->cmd));
		return -1;
	}
}

/* Idle channels go at once; busy ones stay with their clients and are
 * freed when the last one leaves. */
void release_pool_channel(const void *, void *value, void *)
{
	auto *ch = static_cast<iec_channel *>(value);

	if (hash_table_size(ch->clients) == 0) {
		if (ch->protocol == 101)
			_log(0, "Freeing IEC 101 channel for %s\n", ch->device ? ch->device : "");
		else if (ch->protocol == 104)
			_log(0, "Freeing IEC 104 channel for %s:%u\n", ch->host ? ch->host : "",
			     ch->port);
		else
			_log(0, "Freeing unknown channel type %d\n", ch->protocol);
		ch_free(ch);
	} else {
		// A channel that still has clients is only marked orphan here; after release_pool frees
		// the table, it is reachable only through those clients.
		ch->orphan = 1;
	}
}

void release_pool(hash_table *pool)
{
	hash_table_foreach(pool, release_pool_channel, nullptr);
	hash_table_free(pool);
}

void release_clients(iec_config *config)
{
	for (uint32_t i = 0; i < config->client_count; i++)
		client_free(&config->clients[i]);
	// The array and the count are reset, so a later load starts from an empty list.
	free(config->clients);
	config->clients = nullptr;
	config->client_count = 0;
}


} // namespace

extern "C" {

iec_config g_cfg = initial_config();

int config_init(void)
{
	_log(0, "Initializing channel pool\n");
	// The new pool is made before the old one is touched, so a failed allocation leaves g_cfg's
	// pool as it was.
	hash_table *pool = hash_table_init();
	if (!pool) {
		_log(4, "Failed to initialize channel pool\n");
		return -1;
	}
	hash_table *old = g_cfg.channel_pool;
	g_cfg.channel_pool = pool;
	release_pool(old);
	return 0;
}

int config_load(void)
{
	_log(1, "Loading configuration from UCI\n\n");
	// Clients are released before the pool is replaced, so the channels they leave can be freed
	// with the old pool rather than marked orphan.
	release_clients(&g_cfg);
	if (config_init() != 0) {
		_log(4, "Failed to initialize configuration\n");
		return -1;
	}
	cfgx_context *ctx = cfgx_context_init_uci("iec60870_client");
	if (!ctx) {
		_log(4, "Failed to initialize cfgx context\n\n");
		return -1;
	}
	// The client array is sized once from the count of client sections; the check against capacity
	// below keeps client_count within it.
	size_t capacity = cfgx_context_count_by_type(ctx, "client");
	if (capacity) {
		g_cfg.clients = static_cast<iec_client *>(calloc(capacity, sizeof(iec_client)));
		if (!g_cfg.clients) {
			_log(4, "Failed to allocate memory for client_list\n\n");
			cfgx_context_free(ctx);
			return -1;
		}
	}
	cfgx_section_list list = cfgx_context_list_sections(ctx);
	// With no sections this returns -1 while g_cfg.clients may already be allocated, with
	// client_count 0.
	if (list.count == 0) {
		_log(3, "No configuration sections found\n");
		cfgx_section_list_free(list);
		cfgx_context_free(ctx);
		return -1;
	}
	int rc = 0;
	for (size_t i = 0; i < list.count; i++) {
		cfgx_section *s = list.sections[i];
		const char *type = s->type ? s->type : "";
		const char *id = s->id ? s->id : "";

		if (!strcmp(type, "client")) {
			// The arguments of cfgx_section_get_i64 are minimum, maximum and default; a missing
			// "enabled" reads as 0.
			int64_t enabled = cfgx_section_get_i64(ctx, s, "enabled", 0, 1, 0);
			if (!enabled && !g_cfg.rpc_mode) {
				_log(1, "Client %s is disabled, skipping\n", id);
				continue;
			}
			// Parsing stops at the first bad client. Clients parsed before it stay loaded, and the
			// failed slot has already been released by config_parse_client_section.
			if (g_cfg.client_count >= capacity ||
			    config_parse_client_section(ctx, s, &g_cfg.clients[g_cfg.client_count]) != 0) {
				_log(4, "Failed to parse client section %s\n\n", id);
				_log(4, "Failed to parse section %s\n\n", id);
				rc = -1;
				break;
			}
			g_cfg.client_count++;
		} else if (!strcmp(type, "global")) {
			_log(1, "Parsing global section\n");
			char *path = cfgx_section_get_string(ctx, s, "db_path");
			if (!path) {
				_log(3, "Global section missing db_path, using default: %s\n",
				     CONFIG_DEFAULT_DB_PATH);
				path = strdup(CONFIG_DEFAULT_DB_PATH);
			}
			// The global section replaces any earlier db_path, so with several global sections the
			// last one wins.
			free(g_cfg.db_path);
			g_cfg.db_path = path;
			g_cfg.db_timeout = static_cast<uint32_t>(
				cfgx_section_get_i64(ctx, s, "db_timeout", 1000, 600000, 30000));
			g_cfg.db_delete_percent = static_cast<float>(
				cfgx_section_get_f64(ctx, s, "db_delete_percent", 0, 1, 0.1));
			g_cfg.db_bulk_max_age = static_cast<uint32_t>(
				cfgx_section_get_i64(ctx, s, "db_bulk_max_age", 0, 3600, 0));
			g_cfg.db_bulk_max_size = static_cast<uint32_t>(
				cfgx_section_get_i64(ctx, s, "db_bulk_max_size", 1, 1000, 100));
			g_cfg.db_bulk_watch_period = static_cast<uint32_t>(
				cfgx_section_get_i64(ctx, s, "db_bulk_watch_period", 1, 3600, 5));
			g_cfg.db_max_page_count = static_cast<uint32_t>(
				cfgx_section_get_i64(ctx, s, "db_max_page_count", 1, 1000, 340));
		} else {
			_log(3, "Unknown section type: %s\n\n", type);
		}
	}
	cfgx_section_list_free(list);
	cfgx_context_free(ctx);
	return rc;
}

int config_parse_client_section(cfgx_context *ctx, cfgx_section *section, iec_client *client)
{
	// section may be null, in which case the id is "" and fails the check below.
	const char *id = section && section->id ? section->id : "";

	_log(0, "Parsing client section: %s\n", id);
	if (!client)
		return -1;
	char *end = nullptr;
	errno = 0;
	// Only the leading digits form the id; a value of 0 is refused.
	unsigned long long num = strtoull(id, &end, 10);
	/* strtoull takes a sign and leading blanks; an id is digits first */
	if (errno || end == id || num == 0 || *id < '0' || *id > '9') {
		_log(4, "Invalid client ID: %s\n", id);
		client_free(client);
		return -1;
	}
	client->id = num;

	client->name = cfgx_section_get_string(ctx, section, "name");
	if (!client->name) {
		_log(3, "Client section %s missing name\n", id);
		client->name = strdup(id);
		if (!client->name) {
			client_free(client);
			return -1;
		}
	}
	// Seconds from 0 to 60 become milliseconds: 60 gives 60000, which still fits the uint16_t
	// field.
	client->timeout = static_cast<uint16_t>(
		cfgx_section_get_i64(ctx, section, "timeout", 0, 60, 10) * 1000);
	client->period = static_cast<uint32_t>(
		cfgx_section_get_i64(ctx, section, "period", 0, 86400, 60));
	// An oa preset by the caller is kept; only a zero oa is read from the section, 0 to 255 with a
	// default of 1.
	if (client->oa == 0)
		client->oa = static_cast<uint32_t>(cfgx_section_get_i64(ctx, section, "oa", 0, 255, 1));
	// The default of 100 is C_IC_NA_1 (interrogation); C_RD_NA_1 (read) is 102. build_tms_list
	// refuses any other value in the range.
	client->cmd = static_cast<uint32_t>(cfgx_section_get_i64(ctx, section, "cmd", 100, 107, 100));
	// Seconds from 1 to 3600 become milliseconds in retry_period.
	client->retry_period = static_cast<uint32_t>(
		cfgx_section_get_i64(ctx, section, "retry_period", 1, 3600, 10) * 1000);

	string_list io_list(ctx, section, "io");
	if (io_list.rc != 0)
		_log(3, "Failed to get IO list for client %s\n", client->name);
	_log(0, "Parsing IO list for client %s\n", client->name);

	client->io_table = hash_table_init();
	if (!client->io_table) {
		_log(4, "Failed to initialize IO hash table\n");
		_log(4, "Failed to parse IO list for client %s\n", client->name);
		client_free(client);
		return -1;
	}
	if (io_list.list.count == 0)
		_log(3, "Client %s has empty IO list\n", client->name);
	// Any element that fails aborts the whole client; repeated CA/IOA pairs do not.
	for (size_t i = 0; i < io_list.list.count; i++) {
		const char *element = io_list.list.items[i] ? io_list.list.items[i] : "";
		const char *why = nullptr;
		io_result r = parse_io_element(client->io_table, element, &why);
		if (r == IO_OK)
			continue;
		if (r == IO_FAILED)
			_log(4, "Failed to parse IO element: %s\n", element);
		_log(4, "Failed to parse IO list for client %s\n", client->name);
		client_free(client);
		return -1;
	}
	// The channel is joined after the IO table is built, and the command list last, because
	// build_tms_list reads io_table and cmd.
	if (config_parse_channel(ctx, section, client) != 0) {
		_log(4, "Failed to parse channel for client %s\n", client->name);
		client_free(client);
		return -1;
	}
	if (build_tms_list(ctx, section, client) != 0) {
		_log(4, "Failed to determine number of TMS for client %s\n", client->name);
		client_free(client);
		return -1;
	}
	return 0;
}

void client_free(iec_client *client)
{
	if (!client)
		return;
	// channel is cleared before ch_del_client, so the client no longer points at the channel while
	// it is being removed from it.
	if (client->channel) {
		_log(0, "Removing client %s from channel\n", client->name ? client->name : "");
		iec_channel *ch = client->channel;
		client->channel = nullptr;
		ch_del_client(ch, client);
	}
	_log(0, "Freeing client %s\n", client->name ? client->name : "");
	free(client->name);
	_log(0, "Freeing IO table\n");
	free_io_table(client->io_table);
	uloop_timeout_cancel(&client->timer);
	uloop_timeout_cancel(&client->poll_timer);
	// Pending retry timers are cancelled before the tms array they live in is freed.
	for (uint32_t i = 0; i < client->tms_count && client->tms; i++)
		uloop_timeout_cancel(&client->tms[i].retry_timer);
	_log(0, "Freeing %zu TMS entries\n", static_cast<size_t>(client->tms_count));
	free(client->tms);
	// The slot is left zero-filled, the state config_parse_client_section expects of a new client.
	memset(client, 0, sizeof(*client));
}

void config_free(iec_config *config)
{
	_log(0, "Freeing configuration\n");
	if (!config)
		return;
	release_clients(config);
	_log(0, "Freeing channel pool\n");
	release_pool(config->channel_pool);
	config->channel_pool = nullptr;
	_log(0, "Freeing client list\n");
	// The database is closed before db_path is freed; rpc_mode is the only field carried over the
	// reset.
	db_close();
	free(config->db_path);
	uint8_t rpc_mode = config->rpc_mode;
	*config = iec_config{};
	config->rpc_mode = rpc_mode;
}

/* ---- channel part of a client section ---- */

iec_channel *config_find_iec104(iec_config *config, const char *host, uint16_t port)
{
	if (!config || !host)
		return nullptr;
	// The key is derived from host and port. On a hit for a different link this returns null, and
	// channel_pool_add then refuses the new channel because its key is already present.
	uint64_t key = ch104_new_key(host, port);
	auto *ch = static_cast<iec_channel *>(hash_table_find(config->channel_pool, &key));
	/* djb2 collides: a key hit is the channel only when the link matches */
	if (ch && (ch->protocol != 104 || !ch->host || strcmp(ch->host, host) || ch->port != port))
		return nullptr;
	return ch;
}

iec_channel *config_find_iec101(iec_config *config, const char *device)
{
	if (!config || !device)
		return nullptr;
	// Same look-up by device name, with a hit accepted only for a 101 channel on the same device.
	uint64_t key = ch101_new_key(device);
	auto *ch = static_cast<iec_channel *>(hash_table_find(config->channel_pool, &key));
	if (ch && (ch->protocol != 101 || !ch->device || strcmp(ch->device, device)))
		return nullptr;
	return ch;
}

int channel_pool_add(iec_config *config, iec_channel *channel)
{
	if (!config || !channel)
		return -1;
	// At most CONFIG_MAX_CHANNELS (100) channels fit in one pool.
	if (hash_table_size(config->channel_pool) >= CONFIG_MAX_CHANNELS) {
		_log(4, "Cannot add channel to channel pool: maximum pool size reached\n");
		return -1;
	}
	/* a present key would have its channel replaced: refuse instead */
	if (hash_table_find(config->channel_pool, &channel->key) ||
	    hash_table_add(config->channel_pool, &channel->key, channel) != HASH_TABLE_ADDED) {
		_log(4, "Failed to add channel to channel pool\n");
		return -1;
	}
	return 0;
}

iec_channel *config_create_iec104_channel(iec_config *config, const char *host, uint16_t port)
{
	// Clients naming the same host and port share one channel.
	iec_channel *ch = config_find_iec104(config, host, port);
	if (ch) {
		_log(0, "Found existing IEC 104 channel for %s:%u\n", host, port);
		return ch;
	}
	ch = ch104_new(host, port);
	if (!ch) {
		_log(4, "Failed to create new IEC 104 channel for %s:%u\n", host, port);
		return nullptr;
	}
	if (channel_pool_add(config, ch) != 0) {
		_log(4, "Failed to add IEC 104 channel to channel pool for %s:%u\n", host, port);
		ch_free(ch);
		return nullptr;
	}
	_log(0, "Created new IEC 104 channel for %s:%u\n", host, port);
	return ch;
}

int config_parse_channel(cfgx_context *ctx, cfgx_section *section, iec_client *client)
{
	_log(0, "Parsing channel for client %s\n", client->name);
	// The default 0 falls to "Unknown protocol", so a client section must set proto.
	int64_t proto = cfgx_section_get_i64(ctx, section, "proto", 0, 104, 0);

	switch (proto) {
	case 101:
		return config_parse_iec101(ctx, section, client);
	case 102:
	case 103:
		_log(4, "Protocol is not implemented\n");
		return -1;
	case 104:
		break;
	default:
		_log(4, "Unknown protocol\n");
		return -1;
	}
	_log(0, "Parsing IEC 104 configuration for client %s\n", client->name);
	char *ip = cfgx_section_get_string(ctx, section, "ip");
	if (!ip) {
		_log(4, "Client %s missing IEC 104 IP address\n", client->name);
		return -1;
	}
	/* the stack keeps at most this much of a host name and would connect
	 * to the cut name */
	if (!*ip || strlen(ip) > CONFIG_MAX_HOST_LEN) {
		_log(4, "Client %s has an invalid IEC 104 host name\n", client->name);
		free(ip);
		return -1;
	}
	// A missing port uses 2404; the channel is always looked up in g_cfg, whatever the caller
	// passes.
	auto port = static_cast<uint16_t>(cfgx_section_get_i64(ctx, section, "port", 0, 65535, 2404));
	iec_channel *ch = config_create_iec104_channel(&g_cfg, ip, port);
	if (!ch) {
		_log(4, "Failed to create or find IEC 104 channel for client %s\n", client->name);
		free(ip);
		return -1;
	}
	int rc = ch_add_client(ch, client);
	if (rc != 0)
		_log(4, "Failed to add client %s to IEC 104 channel %s:%u\n", client->name, ip, port);
	free(ip);
	return rc != 0 ? -1 : 0;
}

int config_parse_iec101(cfgx_context *ctx, cfgx_section *section, iec_client *client)
{
	_log(0, "Parsing IEC 101 configuration for client %s\n", client->name);
	serial_settings settings{};

	// The local link address ranges from 0 to 65535 with a default of 9999; it is used only when
	// this call creates the channel.
	auto own_address = static_cast<int>(
		cfgx_section_get_i64(ctx, section, "link_layer_address", 0, 65535, 9999));
	client->sa = static_cast<uint32_t>(cfgx_section_get_i64(ctx, section, "sa", 0, 65535, 1));

	// Serial settings come from the section named by serial_device_id; when no such section exists
	// they come from the client's own section without a warning.
	cfgx_section *serial = section;
	char *serial_id = cfgx_section_get_string(ctx, section, "serial_device_id");
	if (serial_id) {
		cfgx_section *found = cfgx_context_find_by_id(ctx, serial_id);
		if (found)
			serial = found;
		free(serial_id);
	}
	if (ltermios_read_settings_cfgx(&settings, ctx, serial) != 0) {
		// The error and device buffers are terminated at their last byte before being printed or
		// used as a key.
		settings.error[sizeof(settings.error) - 1] = '\0';
		_log(4, "Failed to read termios settings for IEC 101 channel for client %s, error: %s\n",
		     client->name, settings.error);
		return -1;
	}
	settings.device[sizeof(settings.device) - 1] = '\0';
	// balanced is read from the serial section, not the client section.
	int balanced = static_cast<int>(cfgx_section_get_i64(ctx, serial, "balanced", 0, 1, 0));
	int mode = balanced == 1 ? IEC60870_LINK_LAYER_BALANCED : IEC60870_LINK_LAYER_UNBALANCED;
	char label[256];
	snprintf(label, sizeof(label), "iec101:%s", settings.device);

	// An existing channel on the same device is reused, so this client's mode and link address are
	// not applied to it.
	iec_channel *ch = config_find_iec101(&g_cfg, settings.device);
	if (ch) {
		_log(0, "Found existing IEC 101 channel for %s\n", label);
	} else {
		ch = ch101_new(settings, mode, own_address);
		if (!ch) {
			_log(4, "Failed to create new IEC 101 channel for %s\n", label);
			_log(4, "Failed to create or find IEC 101 channel for client %s\n", client->name);
			return -1;
		}
		if (channel_pool_add(&g_cfg, ch) != 0) {
			_log(4, "Failed to add IEC 101 channel to channel pool for %s\n", label);
			ch_free(ch);
			_log(4, "Failed to create or find IEC 101 channel for client %s\n", client->name);
			return -1;
		}
		_log(0, "Created new IEC 101 channel for %s\n", label);
	}
	if (ch_add_client(ch, client) != 0) {
		_log(4, "Failed to add client %s to IEC 101 channel %s\n", client->name, settings.device);
		return -1;
	}
	// The link parameters are written into the shared master each time a client joins, so the last
	// client to join decides them for the whole channel.
	LinkLayerParameters llp = ch->master ? CS101_Master_getLinkLayerParameters(ch->master) : nullptr;
	if (llp) {
		llp->addressLength = static_cast<int>(
			cfgx_section_get_i64(ctx, section, "llp_address_length", 1, 4, 2));
		llp->timeoutForAck = static_cast<int>(
			cfgx_section_get_i64(ctx, section, "llp_timeout_for_ack", 100, 10000, 200));
		llp->timeoutRepeat = static_cast<int>(
			cfgx_section_get_i64(ctx, section, "llp_timeout_repeat", 1000, 60000, 1000));
		llp->timeoutLinkState = static_cast<int>(
			cfgx_section_get_i64(ctx, section, "llp_timeout_link_state", 1000, 60000, 5000));
		llp->useSingleCharACK =
			cfgx_section_get_i64(ctx, section, "llp_use_single_char_ack", 0, 1, 1) != 0;
	}
	return 0;
}

} // extern "C"

const char *bollard::config_io_element_error(const char *element)
{
	// The element is parsed into a throwaway table; a null element is checked as "" and fails with
	// "empty".
	hash_table *table = hash_table_init();
	if (!table)
		return "out of memory";
	const char *why = nullptr;
	io_result r = parse_io_element(table, element ? element : "", &why);
	free_io_table(table);
	return r == IO_OK ? nullptr : why;
}
