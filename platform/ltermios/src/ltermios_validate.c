/*
 * Checks a filled record against what a serial line accepts and reports only the first failure.
 * Every text must be terminated inside its array before any is read as a string. Then come the
 * device, the rate from the fixed table, the data and stop bit counts, and parity and flow control
 * in the long forms the reader shares. A pass clears error, so a stale message never outlives a
 * good record.
 */
#include <string.h>

#include "ltermios_internal.h"

static const uint32_t ltermios_rates[] = {
	50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200,
	38400, 57600, 115200, 230400, 460800, 500000, 576000, 921600, 1000000,
	1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000,
};

static int ltermios_known(const char *const *words, const char *text)
{
	for (; *words; words++)
		if (!strcmp(*words, text))
			return 1;
	return 0;
}

static int ltermios_standard_rate(uint32_t rate)
{
	for (size_t i = 0; i < sizeof(ltermios_rates) / sizeof(ltermios_rates[0]); i++)
		if (ltermios_rates[i] == rate)
			return 1;
	return 0;
}

int ltermios_validate_settings(struct serial_settings *s)
{
	if (!s)
		return -1;
	/* A record filled by hand may lack the terminators the texts need. */
	if (!memchr(s->parity, 0, sizeof(s->parity)) ||
	    !memchr(s->flowcontrol, 0, sizeof(s->flowcontrol)) ||
	    !memchr(s->device, 0, sizeof(s->device))) {
		ltermios_error(s, "settings text is not terminated");
		return -1;
	}
	/* The order decides the message: a record with an empty device and a bad rate reports the
	   empty device. */
	if (!s->device[0])
		ltermios_error(s, "device path is empty");
	else if (!ltermios_standard_rate(s->baudrate))
		ltermios_error(s, "baud rate %u is not a standard rate", s->baudrate);
	else if (s->databits < 5 || s->databits > 8)
		ltermios_error(s, "data bits %u: must be 5 to 8", s->databits);
	else if (s->stopbits < 1 || s->stopbits > 2)
		ltermios_error(s, "stop bits %u: must be 1 or 2", s->stopbits);
	else if (!ltermios_known(ltermios_parities, s->parity))
		ltermios_error(s, "unknown parity '%s' (none, even, odd, mark, space)", s->parity);
	else if (!ltermios_known(ltermios_flowcontrols, s->flowcontrol))
		ltermios_error(s, "unknown flow control '%s' (none, rts/cts, xon/xoff)", s->flowcontrol);
	else {
		s->error[0] = 0;
		return 0;
	}
	return -1;
}
