/*
 * Builds an information object's 64-bit key, CA in the low half and IOA in the high half, and
 * frees an object's name while zeroing its fields.
 */
#include <cstdlib>

#include "io.h"

uint64_t io_new_key(uint32_t ca, uint32_t ioa)
{
	return static_cast<uint64_t>(ioa) << 32 | ca;
}

uint64_t io_get_key(const iec_io *io)
{
	return io ? io_new_key(io->ca, io->ioa) : 0;
}

void io_free(iec_io *io)
{
	if (!io)
		return;
	free(io->name);
	io->name = nullptr;
	io->type_id = 0;
	io->ca = 0;
	io->ioa = 0;
}
