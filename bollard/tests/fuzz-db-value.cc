// Any text a stored row can hold: the scalar reader of history stays
// inside the text and only ever answers a finite value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// as SQLite hands a text column over: NUL-terminated, length beside it
	std::string text(reinterpret_cast<const char *>(data), size);
	bollard::stored_value v;
	if (bollard::parse_stored_value(text.c_str(), text.size(), &v)) {
		if (!std::isfinite(v.value))
			abort();
		if (v.has_quality &&
		    (v.quality < text.c_str() || v.quality + v.quality_len > text.c_str() + text.size()))
			abort();
	}
	return 0;
}
