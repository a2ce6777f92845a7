/* Measurement store placeholder: nothing is opened, every record is refused. */
#include "logger.h"

#include "db.h"

extern "C" {

int db_init(const char *path)
{
	_log(3, "Measurement database is not available (%s)\n", path ? path : "");
	return 1;
}

int db_push(const db_record *)
{
	return 1;
}

int db_close(void)
{
	_log(0, "Closing database\n");
	return 0;
}

uint64_t db_find_client_iteration(const iec_client *)
{
	return 0;
}

} // extern "C"
