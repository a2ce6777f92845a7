/* Debug dump of the configuration, channel by channel, at log level 0. */
#include "logger.h"

#include "channel.h"
#include "config.h"
#include "io.h"

namespace {

// Callback for a client's IO table. The key is read as two 32-bit words and combined by io_new_key
// for display, and a null key prints as 0. An entry with no object or no name is reported at log
// level 3 instead of its fields.
void print_io(const void *key, void *value, void *)
{
	const auto *io = static_cast<const iec_io *>(value);
	unsigned long long k = 0;

	if (key)
		k = static_cast<unsigned long long>(io_new_key(static_cast<const uint32_t *>(key)[0],
							       static_cast<const uint32_t *>(key)[1]));
	_log(0, "|-> key: 0x%llx\n", k);
	if (io && io->name) {
		_log(0, "|-> name: %s\n", io->name);
		_log(0, "|-> ioa: %u\n", io->ioa);
		_log(0, "|-> ca: %u\n", io->ca);
	} else {
		_log(3, "Invalid IO entry\n");
	}
}

// These adapters give hash_table_foreach the callback shape it takes. The key and user pointers go
// unused because the value alone says what to print.
void print_channel_entry(const void *, void *value, void *)
{
	print_channel(static_cast<const iec_channel *>(value));
}

void print_client_entry(const void *, void *value, void *)
{
	print_client(static_cast<const iec_client *>(value));
}

} // namespace

extern "C" {

// Prints the totals, then every channel, and through print_channel and print_client every client
// and IO entry nested under it. A null config logs an error and prints nothing.
void config_print(const iec_config *config)
{
	if (!config) {
		_log(3, "Invalid config\n");
		return;
	}
	_log(0, "Configuration:\n");
	_log(0, "Number of channels: %u\n", hash_table_size(config->channel_pool));
	_log(0, "Number of clients: %zu\n", static_cast<size_t>(config->client_count));
	hash_table_foreach(config->channel_pool, print_channel_entry, nullptr);
}

void print_channel(const iec_channel *channel)
{
	if (!channel) {
		_log(3, "Invalid channel entry\n");
		return;
	}
	_log(0, "Channel proto: %d\n", channel->protocol);
	_log(0, "Channel key: 0x%llx\n", static_cast<unsigned long long>(channel->key));
	// Only protocols 101 and 104 have address fields to print. 102 and 103 are named as not
	// implemented, and any other value as unknown.
	switch (channel->protocol) {
	case 101:
		_log(0, "| IEC 101 device: %s\n", channel->device ? channel->device : "");
		_log(0, "| IEC 101 link layer address: %u\n",
		     static_cast<unsigned>(channel->link_layer_address));
		break;
	case 104:
		_log(0, "| IEC 104 IP: %s\n", channel->host ? channel->host : "");
		_log(0, "| IEC 104 port: %u\n", channel->port);
		break;
	case 102:
	case 103:
		_log(0, "| Protocol not implemented (%d)\n", channel->protocol);
		break;
	default:
		_log(0, "| Unknown protocol (%d)\n", channel->protocol);
		break;
	}
	// Without a client table the channel header is still printed, but the client count and list
	// are skipped.
	if (!channel->clients) {
		_log(3, "Channel has no client table\n");
		return;
	}
	_log(0, "Number of clients: %u\n", hash_table_size(channel->clients));
	hash_table_foreach(channel->clients, print_client_entry, nullptr);
}

void print_client(const iec_client *client)
{
	if (!client) {
		_log(3, "Invalid client entry\n");
		return;
	}
	const char *name = client->name ? client->name : "";
	_log(0, "| name: %s\n", name);
	_log(0, "| oa: %u\n", client->oa);
	_log(0, "| timeout: %u\n", client->timeout);
	_log(0, "| period: %u\n", client->period);
	_log(0, "| Number of TMS: %zu\n", static_cast<size_t>(client->tms_count));
	_log(0, "| Last iteration: %llu\n", static_cast<unsigned long long>(client->iteration));
	// The loop stops at once when the TMS array is null, even if tms_count is nonzero.
	for (uint32_t i = 0; i < client->tms_count && client->tms; i++) {
		const iec_tms *t = &client->tms[i];
		_log(0, "  TMS index: %zu\n", static_cast<size_t>(i));
		// An entry without its client pointer is flagged and skipped, and the entries after it are
		// still printed.
		if (!t->client) {
			_log(3, "TMS has no associated client\n");
			continue;
		}
		_log(0, "|-> client: %s\n", t->client->name ? t->client->name : "");
		_log(0, "|-> ca: %u\n", t->ca);
		// qoi_ioa is printed as a qualifier of interrogation for C_IC_NA_1 and as an IOA for
		// C_RD_NA_1, where noo follows it.
		switch (t->type_id) {
		case C_IC_NA_1:
			_log(0, "|-> iot: C_IC_NA_1\n");
			_log(0, "|-> qoi: %d\n", t->qoi_ioa);
			break;
		case C_RD_NA_1:
			_log(0, "|-> iot: C_RD_NA_1\n");
			_log(0, "|-> ioa: %u\n", static_cast<unsigned>(t->qoi_ioa));
			_log(0, "|-> noo: %u\n", t->noo);
			break;
		default:
			if (bollard::command_not_implemented(t->type_id))
				_log(0, "|-> iot: Not implemented (%d)\n", t->type_id);
			else
				_log(0, "|-> iot: Unknown (%d)\n", t->type_id);
			break;
		}
	}
	_log(0, "  IO table size: %u\n", hash_table_size(client->io_table));
	hash_table_foreach(client->io_table, print_io, nullptr);
}

} // extern "C"
