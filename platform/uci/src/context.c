/* Contexts, directories and error reporting. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "uci_internal.h"

#include <stdlib.h>
#include <string.h>

/* Creates and frees contexts, sets their config and save directories, and turns the error code a
   context holds into text. Public calls store their result with uci_status under their own name.
   uci_get_errorstr reads ctx->err, and for a parse error it also reads the reason, line and byte
   that uci_parse_buffer left in ctx->pctx. uci_perror prints that same text to stderr. The table
   below is indexed by error code. */
static const char *const uci_errstr[] = {
	[UCI_OK] = "Success",
	[UCI_ERR_MEM] = "Out of memory",
	[UCI_ERR_INVAL] = "Invalid argument",
	[UCI_ERR_NOTFOUND] = "Entry not found",
	[UCI_ERR_IO] = "I/O error",
	[UCI_ERR_PARSE] = "Parse error",
	[UCI_ERR_DUPLICATE] = "Duplicate entry",
	[UCI_ERR_UNKNOWN] = "Unknown error",
};

struct uci_context *uci_alloc_context(void)
{
	/* calloc leaves pctx, buf, err and backend at NULL or zero, so a fresh context reports
	   "Success" and has no parse details. */
	struct uci_context *ctx = calloc(1, sizeof(*ctx));
	const char *dir = getenv("UCI_CONFIG_DIR");

	if (!ctx)
		return NULL;
	uci_list_init(&ctx->root);
	uci_list_init(&ctx->backends);
	uci_list_init(&ctx->delta_path);
	ctx->flags = UCI_FLAG_STRICT | UCI_FLAG_SAVED_DELTA;
	/* An empty UCI_CONFIG_DIR counts as unset, so "" gives "/etc/config". */
	ctx->confdir = strdup(dir && *dir ? dir : UCI_CONFDIR);
	ctx->savedir = strdup(UCI_SAVEDIR);
	/* The lists are already initialised here, so uci_free_context can release a half-built
	   context. */
	if (!ctx->confdir || !ctx->savedir) {
		uci_free_context(ctx);
		return NULL;
	}
	return ctx;
}

void uci_free_context(struct uci_context *ctx)
{
	struct uci_element *e, *tmp;

	if (!ctx)
		return;
	/* The safe form is needed because each uci_package_free unlinks and frees the element the loop
	   stands on. */
	uci_foreach_element_safe(&ctx->root, tmp, e)
		uci_package_free(uci_to_package(e));
	free(ctx->confdir);
	free(ctx->savedir);
	free(ctx->pctx);
	free(ctx->buf);
	free(ctx);
}

static int set_dir(struct uci_context *ctx, char **slot, const char *dir, const char *func)
{
	char *copy;

	/* With no context there is nowhere to record a status, so the code is only returned. */
	if (!ctx)
		return UCI_ERR_INVAL;
	if (!dir || !*dir)
		return uci_status(ctx, func, UCI_ERR_INVAL);
	if (!(copy = strdup(dir)))
		return uci_status(ctx, func, UCI_ERR_MEM);
	/* The old directory is freed only after the copy succeeded, so a failed call keeps the
	   previous setting. */
	free(*slot);
	*slot = copy;
	return uci_status(ctx, func, UCI_OK);
}

int uci_set_confdir(struct uci_context *ctx, const char *dir)
{
	return set_dir(ctx, ctx ? &ctx->confdir : NULL, dir, __func__);
}

int uci_set_savedir(struct uci_context *ctx, const char *dir)
{
	return set_dir(ctx, ctx ? &ctx->savedir : NULL, dir, __func__);
}

/* "prefix: Parse error (reason) at line L, byte B"; the parse details only
 * when the last error was one. */
void uci_get_errorstr(struct uci_context *ctx, char **dest, const char *prefix)
{
	const struct uci_parse_context *pctx = ctx ? ctx->pctx : NULL;
	int err = ctx ? ctx->err : UCI_ERR_INVAL;
	char detail[256] = "";
	char *out = NULL;

	/* This keeps the uci_errstr index in range; a stray code reads as "Unknown error". */
	if (err < 0 || err >= UCI_ERR_LAST)
		err = UCI_ERR_UNKNOWN;
	if (err == UCI_ERR_PARSE && pctx && pctx->reason)
		snprintf(detail, sizeof(detail), " (%s) at line %d, byte %d",
			 pctx->reason, pctx->line, pctx->byte);

	if (asprintf(&out, "%s%s%s%s", prefix ? prefix : "", prefix ? ": " : "",
		     uci_errstr[err], detail) < 0)
		out = NULL;
	if (dest)
		*dest = out;
	else
		free(out);
}

void uci_perror(struct uci_context *ctx, const char *prefix)
{
	char *text = NULL;

	uci_get_errorstr(ctx, &text, prefix);
	if (text)
		fprintf(stderr, "%s\n", text);
	free(text);
}
