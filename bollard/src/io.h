/* Configured information objects of a client and their table key. */
#ifndef BOLLARD_IO_H
#define BOLLARD_IO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct iec_io {
	char *name;     /* owned */
	int type_id;    /* configured ASDU type, 0 when none or invalid */
	uint32_t ca;    /* ca then ioa: the eight bytes at &ca are the table key */
	uint32_t ioa;
} iec_io;

#ifndef __cplusplus
_Static_assert(offsetof(struct iec_io, ioa) == offsetof(struct iec_io, ca) + 4,
	       "the IO key is read from ca and ioa as one 64-bit value");
#endif

/* ca in the low 32 bits, ioa in the high 32 bits */
uint64_t io_new_key(uint32_t ca, uint32_t ioa);
uint64_t io_get_key(const iec_io *io);
void io_free(iec_io *io);

/* Key pointer under which an IO is stored in its client's table. */
static inline const void *io_key_ptr(const iec_io *io)
{
	return &io->ca;
}

#ifdef __cplusplus
}
#endif

#endif
