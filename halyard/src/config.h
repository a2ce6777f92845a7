/*
 * The "dnp3_client" UCI package as the plug-in reads it: clients (DNP3 links)
 * and their requests ("instance" sections), their checks and their dump.
 */
#ifndef HALYARD_CONFIG_H
#define HALYARD_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#include "data_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct uci_context;
struct uci_package;
struct uci_section;

typedef struct dnp3_master_opts {
	char *name;			/* may be null */
	uint8_t enable;
	uint8_t save_to_flash;
	int master_id;			/* the client's section name as a number */
	int integrity_period;
	int local_addr;
	int remote_addr;
	int timeout;			/* seconds */
} dnp3_master_opts;

typedef struct dnp3_tcp_opts {
	char *ip;
	int port;
	dnp3_master_opts master;
} dnp3_tcp_opts;

typedef struct dnp3_serial_opts {
	char *port;			/* device path */
	int baud_rate;
	int data_bits;
	int flow_control;		/* 0 none, 1 RTS/CTS, 2 XON/XOFF */
	int parity;			/* 0 none, 1 even, 2 odd, 3 mark, 4 space */
	int stop_bits;			/* DNP3 library code: 3 two stop bits, 1 one */
	int time_duration;		/* ms before the port is used */
	dnp3_master_opts master;
} dnp3_serial_opts;

typedef struct dnp3_request {
	char *id;
	char *name;			/* may be null */
	mtr_data data_type;
	uint8_t enable;
	int index;
	int index_count;		/* last point index of the range, inclusive */
	int master_id;			/* option "client_id" */
} dnp3_request;

typedef struct dnp3_client {
	char *id;
	uint8_t is_tcp;
	union {
		dnp3_tcp_opts tcp;
		dnp3_serial_opts serial;
	};
	dnp3_request *requests;
	size_t request_count;
} dnp3_client;

typedef struct dnp3_config {
	uint8_t keep_disabled_tcp;	/* set by the caller before reading */
	dnp3_client *clients;
	size_t client_count;
} dnp3_config;

static inline dnp3_master_opts *dnp3_client_master(dnp3_client *c)
{
	return c->is_tcp ? &c->tcp.master : &c->serial.master;
}

/* Reader: 0 with the accepted clients, or -1 with cfg empty. */
int uci_mtr_read_config(dnp3_config *cfg);
void uci_mtr_free_config(dnp3_config *cfg);
void uci_mtr_free_client_config(dnp3_client *c);
void uci_mtr_free_request(dnp3_request *r);

/* Section parsers, 0 or -1; on failure they keep no text they took. */
int uci_mtr_parse_opts(struct uci_context *ctx, struct uci_section *s,
		       dnp3_master_opts *opts);
int uci_mtr_parse_tcp_opts(struct uci_context *ctx, struct uci_section *s,
			   dnp3_tcp_opts *opts);
int uci_mtr_parse_serial_opts(struct uci_context *ctx, struct uci_section *s,
			      dnp3_serial_opts *opts);
int uci_mtr_parse_inst_opts(struct uci_context *ctx, struct uci_section *s,
			    dnp3_request *req);
dnp3_request *uci_mtr_parse_requests(struct uci_context *ctx,
				     struct uci_package *p,
				     unsigned int client_number, size_t *count);

/* Decimal text parsers: 0 and *out set, or 1 with *out untouched. */
int dnp3_parse_char(uint8_t *out, const char *text);
int dnp3_parse_int(int *out, const char *text);
int dnp3_parse_string(char **out, char *text);
int parse_flow_control(const char *text);
int parse_parity(const char *text);

/* Checks: 0 acceptable, 1 some option refused, -1 null. */
int check_master_opts(const dnp3_master_opts *opts);
int check_tcp_master_opts(const dnp3_tcp_opts *opts);
int check_serial_master_opts(const dnp3_serial_opts *opts);
int check_instance_opts(const dnp3_request *req);

/* One debug trace per field. */
void uci_mtr_debug_config(const dnp3_config *cfg);
void uci_mtr_debug_client_config(const dnp3_client *c);
void uci_mtr_debug_request(const dnp3_request *r);

#ifdef __cplusplus
}
#endif

#endif
