/*
 * Converts DNP3 point types between their numbers and their upper-case text names using one table
 * shared by both directions. Each lookup is a linear scan over its eleven rows.
 */
#include <stddef.h>
#include <string.h>

#include "data_types.h"
#include "debug.h"

// Both lookups use this table, so a name added here is at once printable and parseable.
static const struct {
	const char *text;
	mtr_data type;
} mtr_data_names[] = {
	{ "BINARY", MTR_BINARY },
	{ "DOUBLEBITBINARY", MTR_DOUBLEBITBINARY },
	{ "BINARYOUTPUTSTATUS", MTR_BINARYOUTPUTSTATUS },
	{ "BINARYCOMMANDEVENT", MTR_BINARYCOMMANDEVENT },
	{ "COUNTER", MTR_COUNTER },
	{ "FROZENCOUNTER", MTR_FROZENCOUNTER },
	{ "ANALOG", MTR_ANALOG },
	{ "ANALOGOUTPUTSTATUS", MTR_ANALOGOUTPUTSTATUS },
	{ "ANALOGCOMMANDEVENT", MTR_ANALOGCOMMANDEVENT },
	{ "DNPTIME", MTR_DNPTIME },
	{ "OCTETSTRING", MTR_OCTETSTRING },
};

#define N_NAMES (sizeof(mtr_data_names) / sizeof(mtr_data_names[0]))

const char *mtr_data_to_str(mtr_data type)
{
	// A number missing from the table, such as 2, gives "UNKNOWN".
	for (size_t i = 0; i < N_NAMES; i++)
		if (mtr_data_names[i].type == type)
			return mtr_data_names[i].text;

	return "UNKNOWN";
}

int parse_data_type(const char *text, mtr_data *out)
{
	// A null text skips the loop and is reported as "(null)"; the compare is case-sensitive, so
	// "analog" is refused.
	for (size_t i = 0; text && i < N_NAMES; i++) {
		if (!strcmp(text, mtr_data_names[i].text)) {
			*out = mtr_data_names[i].type;
			return 0;
		}
	}

	debug_trace(TRACE_ERROR, __func__, "%s -> Invalid data type: %s\n",
		    text ? text : "(null)");
	return -1;
}
