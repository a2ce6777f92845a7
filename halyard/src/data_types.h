/* DNP3 point types: object group numbers and their text forms. */
#ifndef HALYARD_DATA_TYPES_H
#define HALYARD_DATA_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A plain 32-bit number rather than an enum type: numbers outside the table
 * travel on unchanged from callers and the configuration.
 */
typedef int32_t mtr_data;

enum {
	MTR_BINARY = 1,
	MTR_DOUBLEBITBINARY = 3,
	MTR_BINARYOUTPUTSTATUS = 10,
	MTR_BINARYCOMMANDEVENT = 11,
	MTR_COUNTER = 20,
	MTR_FROZENCOUNTER = 21,
	MTR_ANALOG = 30,
	MTR_ANALOGOUTPUTSTATUS = 40,
	MTR_ANALOGCOMMANDEVENT = 43,
	MTR_DNPTIME = 50,
	MTR_OCTETSTRING = 110,
};

/* Static text form; "UNKNOWN" for any number outside the table. */
const char *mtr_data_to_str(mtr_data type);

/* 0 and *out set for an exact, case-sensitive text form; else -1, *out untouched. */
int parse_data_type(const char *text, mtr_data *out);

#ifdef __cplusplus
}
#endif

#endif
