/* calloc_a: one zeroed allocation split into aligned parts. */
#include <stdarg.h>
#include <stdlib.h>

#include <libubox/utils.h>

#define C_PTR_ALIGN	(sizeof(max_align_t))
/* Rounds len up to a multiple of C_PTR_ALIGN; if that is 16, a len of 20 gives 32 and 16 stays 16. */
#define C_PTR_SIZE(len)	(((len) + C_PTR_ALIGN - 1) & ~(C_PTR_ALIGN - 1))

void *__calloc_a(size_t len, ...)
{
	va_list ap, ap1;
	size_t alloc_len = C_PTR_SIZE(len);
	void *ret, **cur_addr;
	char *ptr;

	va_start(ap, len);
	va_copy(ap1, ap);
	while (va_arg(ap1, void **))
		alloc_len += C_PTR_SIZE(va_arg(ap1, size_t));
	va_end(ap1);

	ptr = calloc(1, alloc_len);
	if (!ptr) {
		va_end(ap);
		return NULL;
	}

	ret = ptr;
	ptr += C_PTR_SIZE(len);
	/* A second pass over the NULL-terminated pointer/size pairs hands each pointer the next padded
	   slice of the one zeroed block. */
	while ((cur_addr = va_arg(ap, void **))) {
		*cur_addr = ptr;
		ptr += C_PTR_SIZE(va_arg(ap, size_t));
	}
	va_end(ap);

	return ret;
}
