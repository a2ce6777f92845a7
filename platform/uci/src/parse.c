/* The UCI file syntax: commands of whitespace-separated arguments, ended
 * by a newline, ';' or a '#' comment; arguments may be built of quoted and
 * unquoted pieces. The parser walks a counted buffer and never reads past
 * its end, whatever the input. */
#include "uci_internal.h"

#include <stdlib.h>
#include <string.h>

#define MAX_ARGS 4	/* command word and up to three arguments */

struct parser {
	struct uci_context *ctx;
	struct uci_package *p;
	struct uci_section *section;
	const char *buf;
	size_t len, pos;
	int line;
	size_t line_start;
	const char *reason;
	char *word;
	size_t wlen, wcap;
	int argc;
	char *argv[MAX_ARGS];
};

enum { ARG_NONE, ARG_READ, ARG_FAIL };

static inline int peek(const struct parser *ps)
{
	return ps->pos < ps->len ? (unsigned char) ps->buf[ps->pos] : EOF;
}

static inline bool is_blank(int c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

static inline bool ends_command(int c)
{
	return c == EOF || c == '\n' || c == ';' || c == '#';
}

static int fail(struct parser *ps, const char *reason)
{
	ps->reason = reason;
	return ARG_FAIL;
}

/* Consumes one byte, keeping the line count for error positions. */
static int take(struct parser *ps)
{
	int c = peek(ps);

	ps->pos++;
	if (c == '\n') {
		ps->line++;
		ps->line_start = ps->pos;
	}
	return c;
}

static bool word_add(struct parser *ps, char c)
{
	if (ps->wlen + 1 >= ps->wcap) {
		size_t cap = ps->wcap ? ps->wcap * 2 : 64;
		char *w = realloc(ps->word, cap);

		if (!w)
			return false;
		ps->word = w;
		ps->wcap = cap;
	}
	ps->word[ps->wlen++] = c;
	return true;
}

#define ADD(ps, c) do { if (!word_add(ps, (char) (c))) return fail(ps, NULL); } while (0)

/* The next byte inside quotes; -1 (reason set) at end of input or a NUL. */
static int quoted_byte(struct parser *ps, const char *unterminated)
{
	int c = peek(ps);

	if (c == EOF || c == 0) {
		fail(ps, c == EOF ? unterminated : "invalid NUL character");
		return -1;
	}
	take(ps);
	return c;
}

/* '...' is literal. In "..." a backslash takes the next byte as it is and
 * a backslash-newline joins the lines. Both may span lines. */
static int read_quoted(struct parser *ps, int quote)
{
	const char *unterminated = quote == '\'' ? "unterminated '" : "unterminated \"";

	take(ps);
	for (;;) {
		int c = quoted_byte(ps, unterminated);

		if (c < 0)
			return ARG_FAIL;
		if (c == quote)
			return ARG_READ;
		if (c == '\\' && quote == '"') {
			if ((c = quoted_byte(ps, unterminated)) < 0)
				return ARG_FAIL;
			if (c == '\n')
				continue;
		}
		ADD(ps, c);
	}
}

/* One argument: adjacent pieces without blanks between them join. */
static int read_arg(struct parser *ps)
{
	int c, ret;

	while (is_blank(peek(ps)))
		take(ps);
	if (ends_command(peek(ps)))
		return ARG_NONE;

	ps->wlen = 0;
	for (;;) {
		c = peek(ps);
		if (is_blank(c) || ends_command(c))
			break;
		if (c == 0)
			return fail(ps, "invalid NUL character");
		if (c == '\'' || c == '"') {
			if ((ret = read_quoted(ps, c)) != ARG_READ)
				return ret;
			continue;
		}
		take(ps);
		if (c == '\\') {
			c = peek(ps);
			if (c == EOF)
				break;
			if (c == 0)
				return fail(ps, "invalid NUL character");
			take(ps);
			if (c == '\n')
				continue;
		}
		ADD(ps, c);
	}
	ADD(ps, 0);
	return ARG_READ;
}

static void args_free(struct parser *ps)
{
	for (int i = 0; i < ps->argc; i++)
		free(ps->argv[i]);
	ps->argc = 0;
}

/* Reads the arguments of one command, up to its terminator; a command
 * error is then reported at the end of the command's line. */
static int read_command(struct parser *ps)
{
	int ret;

	while ((ret = read_arg(ps)) == ARG_READ) {
		if (ps->argc == MAX_ARGS)
			return fail(ps, "too many arguments");
		if (!(ps->argv[ps->argc] = strdup(ps->word)))
			return fail(ps, NULL);
		ps->argc++;
	}
	if (ret == ARG_FAIL)
		return ret;

	if (peek(ps) == '#') {
		while (peek(ps) != EOF && peek(ps) != '\n')
			take(ps);
	}
	return ARG_READ;
}

/* ASCII only, whatever locale the host process runs in. */
static inline bool is_alnum(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/* Non-empty, of ASCII letters, digits and the characters in extra. */
static bool name_chars(const char *s, const char *extra)
{
	if (!s || !*s)
		return false;
	for (; *s; s++)
		if (!is_alnum(*s) && !strchr(extra, *s))
			return false;
	return true;
}

bool uci_name_valid(const char *s)
{
	return name_chars(s, "_");
}

bool uci_package_name_valid(const char *s)
{
	return name_chars(s, "_-");
}

bool uci_type_valid(const char *s)
{
	if (!s || !*s)
		return false;
	for (; *s; s++)
		if ((unsigned char) *s < 33 || (unsigned char) *s > 126)
			return false;
	return true;
}

static int cmd_package(struct parser *ps)
{
	if (!uci_package_name_valid(ps->argv[1]))
		return fail(ps, "invalid package name");
	return ARG_READ;
}

static int cmd_config(struct parser *ps)
{
	const char *type = ps->argv[1], *name = ps->argc > 2 ? ps->argv[2] : NULL;
	struct uci_section *s = NULL;

	if (!uci_type_valid(type))
		return fail(ps, "invalid section type");
	if (name && *name) {
		if (!uci_name_valid(name))
			return fail(ps, "invalid section name");
		s = uci_lookup_section(ps->ctx, ps->p, name);
	}

	if (s && strcmp(s->type, type)) {
		char *copy;

		if (ps->ctx->flags & UCI_FLAG_STRICT)
			return fail(ps, "section of different type overwrites prior section with same name");
		if (!(copy = strdup(type)))
			return fail(ps, NULL);
		free(s->type);
		s->type = copy;
	}
	if (!s && !(s = uci_section_new(ps->p, type, name)))
		return fail(ps, NULL);
	ps->section = s;
	return ARG_READ;
}

static int cmd_option(struct parser *ps, bool list)
{
	const char *name = ps->argv[1], *value = ps->argc > 2 ? ps->argv[2] : "";
	int ret;

	if (!ps->section)
		return fail(ps, "option/list command found before the first section");
	if (!uci_name_valid(name))
		return fail(ps, "invalid option name");
	if (list)
		ret = uci_option_add_item(ps->section, name, value);
	else if (*value)
		ret = uci_option_set_string(ps->section, name, value);
	else
		ret = UCI_OK;	/* an empty option creates nothing */
	return ret == UCI_OK ? ARG_READ : fail(ps, NULL);
}

static int cmd_set(struct parser *ps)
{
	return cmd_option(ps, false);
}

static int cmd_list(struct parser *ps)
{
	return cmd_option(ps, true);
}

static const struct command {
	const char *word, *abbrev;
	int max_args;		/* after the command word; the first is required */
	const char *missing;	/* reason when the first argument is absent */
	int (*run)(struct parser *ps);
} commands[] = {
	{ "package", "p", 1, "missing package name", cmd_package },
	{ "config", "c", 2, "missing section type", cmd_config },
	{ "option", "o", 2, "missing option name", cmd_set },
	{ "list", "l", 2, "missing option name", cmd_list },
};

static int cmd_run(struct parser *ps)
{
	for (size_t i = 0; i < sizeof(commands) / sizeof(commands[0]); i++) {
		const struct command *c = &commands[i];

		if (strcmp(ps->argv[0], c->word) && strcmp(ps->argv[0], c->abbrev))
			continue;
		if (ps->argc < 2)
			return fail(ps, c->missing);
		if (ps->argc > c->max_args + 1)
			return fail(ps, "too many arguments");
		return c->run(ps);
	}
	return fail(ps, "invalid command");
}

int uci_parse_buffer(struct uci_context *ctx, struct uci_package *p, const char *buf, size_t len)
{
	struct parser ps = { .ctx = ctx, .p = p, .buf = buf, .len = len, .line = 1 };
	int ret = ARG_READ;

	while (ret == ARG_READ && peek(&ps) != EOF) {
		ret = read_command(&ps);
		if (ret == ARG_READ && ps.argc)
			ret = cmd_run(&ps);
		if (ret == ARG_READ && peek(&ps) != EOF)
			take(&ps);
		args_free(&ps);
	}
	free(ps.word);
	if (ret == ARG_READ)
		return UCI_OK;
	if (!ps.reason)
		return UCI_ERR_MEM;

	if (!ctx->pctx)
		ctx->pctx = calloc(1, sizeof(*ctx->pctx));
	if (ctx->pctx) {
		ctx->pctx->reason = ps.reason;
		ctx->pctx->line = ps.line;
		ctx->pctx->byte = (int) (ps.pos - ps.line_start) + 1;
	}
	return UCI_ERR_PARSE;
}
