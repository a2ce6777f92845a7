/*
 * Serial-line settings read from a configuration section.
 *
 * Options: "device" (required), "baudrate" (default 9600), "databits" (8),
 * "stopbits" (1), "parity" ("none"), "flowcontrol" ("none").
 *
 * Reading checks that every value can be held by the record: numbers are
 * whole unsigned decimals that fit their field, texts fit their buffers, the
 * device is present. Known spellings of parity ("none", "even", "odd", "mark",
 * "space" or their first letter, any case) and flow control ("none",
 * "rts/cts", "xon/xoff" or "n", "r", "x", any case) are stored in the
 * lower-case long form; other texts are kept as written for validation to
 * refuse. Validation checks that the line can be opened with these settings:
 * a standard baud rate, 5 to 8 data bits, 1 or 2 stop bits, a known parity
 * and flow control, a non-empty device path.
 *
 * Every function returns 0 on success and -1 on failure, leaving a
 * NUL-terminated explanation in `error`.
 */
#ifndef LTERMIOS_H
#define LTERMIOS_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct uci_context;
struct cfgx_context;
struct cfgx_section;

#define LTERMIOS_PARITY_LEN	8
#define LTERMIOS_FLOW_LEN	18
#define LTERMIOS_DEVICE_LEN	68
#define LTERMIOS_ERROR_LEN	316

/* Fixed 416-byte layout shared with code that copies the record whole. */
struct serial_settings {
	uint32_t baudrate;			/* offset 0 */
	uint8_t databits;			/* offset 4 */
	uint8_t stopbits;			/* offset 5: 1 or 2 */
	char parity[LTERMIOS_PARITY_LEN];	/* offset 6 */
	char flowcontrol[LTERMIOS_FLOW_LEN];	/* offset 14 */
	char device[LTERMIOS_DEVICE_LEN];	/* offset 32 */
	char error[LTERMIOS_ERROR_LEN];		/* offset 100 */
};
typedef struct serial_settings serial_settings;

/* No pointer or long in it: the same bytes on 32- and 64-bit targets. */
static_assert(offsetof(struct serial_settings, databits) == 4, "serial_settings: data bits at 4");
static_assert(offsetof(struct serial_settings, stopbits) == 5, "serial_settings: stop bits at 5");
static_assert(offsetof(struct serial_settings, parity) == 6, "serial_settings: parity at 6");
static_assert(offsetof(struct serial_settings, flowcontrol) == 14, "serial_settings: flow control at 14");
static_assert(offsetof(struct serial_settings, device) == 32, "serial_settings: device at 32");
static_assert(offsetof(struct serial_settings, error) == 100, "serial_settings: error at 100");
static_assert(sizeof(struct serial_settings) == 416, "serial_settings: 416 bytes");

/* From section `section` of UCI package `package`, loaded into ctx if it is not yet. */
int ltermios_read_settings(struct serial_settings *settings, struct uci_context *ctx,
			   const char *package, const char *section);
int ltermios_validate_settings(struct serial_settings *settings);
/* Reads from a configuration section and validates: the record is ready to use on 0. */
int ltermios_read_settings_cfgx(struct serial_settings *settings, struct cfgx_context *ctx,
				const struct cfgx_section *section);

#ifdef __cplusplus
}
#endif

#endif
