/* Loading a package file into a context. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "uci_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Resolves a package name to a file, reads the whole file, parses it into a new package and links
   that package into the context's root list. uci_load clears *package, checks its arguments and
   records the result with uci_status. load checks for a duplicate before reading, so a package
   already loaded is not read again. Path, buffer and partial package are released on every
   failure, and the package joins the context only after parsing succeeds. */
#define UCI_MAX_FILE (64u << 20)	/* refuse absurd files rather than exhaust memory */

static int read_file(const char *path, char **data, size_t *size)
{
	struct stat st;
	size_t len = 0, cap;
	char *buf;
	int fd = open(path, O_RDONLY | O_CLOEXEC);

	if (fd < 0)
		return errno == ENOENT || errno == ENOTDIR ? UCI_ERR_NOTFOUND : UCI_ERR_IO;
	/* Directories, devices and FIFOs are refused as not found. */
	if (fstat(fd, &st) || !S_ISREG(st.st_mode)) {
		close(fd);
		return UCI_ERR_NOTFOUND;
	}
	if ((unsigned long long) st.st_size > UCI_MAX_FILE) {
		close(fd);
		return UCI_ERR_IO;
	}

	/* The extra byte lets a file of the expected size end on a zero read without growing: a
	   10-byte file gets cap 11, a read of 10, then 0. */
	cap = (size_t) st.st_size + 1;
	if (!(buf = malloc(cap))) {
		close(fd);
		return UCI_ERR_MEM;
	}
	/* The file may change size under us: read until end of file. */
	for (;;) {
		ssize_t n;

		if (len == cap) {
			/* The buffer doubles while under UCI_MAX_FILE. Growing past it fails with an I/O error
			   instead. */
			char *grown = cap < UCI_MAX_FILE ? realloc(buf, cap * 2) : NULL;

			if (!grown) {
				free(buf);
				close(fd);
				return cap < UCI_MAX_FILE ? UCI_ERR_MEM : UCI_ERR_IO;
			}
			buf = grown;
			cap *= 2;
		}
		n = read(fd, buf + len, cap - len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			free(buf);
			close(fd);
			return UCI_ERR_IO;
		}
		if (n == 0)
			break;
		len += (size_t) n;
	}
	close(fd);
	*data = buf;
	*size = len;
	return UCI_OK;
}

/* A name starting with '/' or "./" is a path; the package is then named
 * after the file. Otherwise the name is a package in the confdir. */
static int package_path(struct uci_context *ctx, const char *name, char **path, const char **pkg)
{
	if (name[0] == '/' || !strncmp(name, "./", 2)) {
		/* The name holds a '/' here, so strrchr cannot return NULL. "/etc/config/network" gives
		   package "network", and a trailing '/' gives an empty base and UCI_ERR_INVAL. */
		const char *base = strrchr(name, '/') + 1;

		if (!*base)
			return UCI_ERR_INVAL;
		*pkg = base;
		*path = strdup(name);
	} else {
		if (!uci_package_name_valid(name))
			return UCI_ERR_INVAL;
		*pkg = name;
		if (asprintf(path, "%s/%s", ctx->confdir, name) < 0)
			*path = NULL;
	}
	return *path ? UCI_OK : UCI_ERR_MEM;
}

static int load(struct uci_context *ctx, const char *name, struct uci_package **package)
{
	struct uci_package *p;
	const char *pkg;
	char *path, *data;
	size_t size;
	int ret;

	if ((ret = package_path(ctx, name, &path, &pkg)))
		return ret;
	if (uci_lookup_package(ctx, pkg)) {
		free(path);
		return UCI_ERR_DUPLICATE;
	}
	if ((ret = read_file(path, &data, &size))) {
		free(path);
		return ret;
	}
	if (!(p = uci_package_new(ctx, pkg))) {
		free(data);
		free(path);
		return UCI_ERR_MEM;
	}
	p->path = path;
	ret = uci_parse_buffer(ctx, p, data, size);
	/* The parser strdup's every name and value it keeps, so the raw buffer is no longer needed. */
	free(data);
	if (ret) {
		uci_package_free(p);
		return ret;
	}
	uci_list_add_tail(&ctx->root, &p->e.list);
	*package = p;
	return UCI_OK;
}

int uci_load(struct uci_context *ctx, const char *name, struct uci_package **package)
{
	if (package)
		*package = NULL;
	if (!ctx)
		return UCI_ERR_INVAL;
	if (!name || !package)
		return uci_status(ctx, __func__, UCI_ERR_INVAL);
	return uci_status(ctx, __func__, load(ctx, name, package));
}

int uci_unload(struct uci_context *ctx, struct uci_package *p)
{
	if (!ctx)
		return UCI_ERR_INVAL;
	if (!p)
		return uci_status(ctx, __func__, UCI_ERR_INVAL);
	uci_package_free(p);
	return uci_status(ctx, __func__, UCI_OK);
}
