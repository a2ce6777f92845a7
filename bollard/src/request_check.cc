// Table-driven checks of a test request's arguments.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "cfgx.h"
#include "ltermios.h"

#include "config.h"
#include "request_check.h"
#include "serial_path.h"

namespace bollard {
namespace {

// Inclusive bounds of one whole-number argument, compared against the parsed value rather than the
// text.
struct int_arg {
	const char *name;
	long long min, max;
};

// Whole numbers and their bounds. Link addresses above 65519 are reserved
// (65535 is the broadcast address of a two-octet link address).
constexpr int_arg INT_ARGS[] = {
	{ "port", 0, 65535 },
	{ "timeout", 0, 60 },
	{ "oa", 0, 255 },
	{ "sa", 0, 65519 },
	{ "link_layer_address", 0, 65519 },
	{ "balanced", 0, 1 },
	{ "period", 0, 86400 },
	{ "retry_period", 1, 3600 },
	{ "llp_address_length", 1, 4 },
	{ "llp_timeout_for_ack", 100, 10000 },
	{ "llp_timeout_repeat", 1000, 60000 },
	{ "llp_timeout_link_state", 1000, 60000 },
	{ "llp_use_single_char_ack", 0, 1 },
};

// Reads one option as a list for the length of one check. list starts zeroed, so the destructor
// frees it even when the read failed. Callers take an rc other than 0 to mean the option is
// absent.
struct list_guard {
	cfgx_string_list list{};
	int rc;
	list_guard(cfgx_context *ctx, cfgx_section *section, const char *name)
	{
		rc = cfgx_section_get_string_list(ctx, section, name, &list);
	}
	~list_guard() { cfgx_string_list_free(list); }
	list_guard(const list_guard &) = delete;
	list_guard &operator=(const list_guard &) = delete;
};

// True only when all of text is one base-10 number that fits in long long. errno catches overflow,
// end == text catches text with no digits, and *end catches trailing text. So "12a" is refused,
// while "-3" and " 7" pass under strtoll's own sign and leading-blank rules.
bool whole_number(const char *text, long long *out)
{
	if (!text || !*text)
		return false;
	char *end = nullptr;
	errno = 0;
	long long v = strtoll(text, &end, 10);
	if (errno || end == text || *end)
		return false;
	*out = v;
	return true;
}

// A list value as the engine reads it: digits only, no sign or blanks.
bool plain_number(const char *text, long long *out)
{
	// The first-character test is what refuses "-3", "+3" and " 7", which whole_number alone would
	// take.
	return text && *text >= '0' && *text <= '9' && whole_number(text, out);
}

// The option as one text; "" with present = false when absent.
std::string option(cfgx_context *ctx, cfgx_section *section, const char *name, bool *present)
{
	// The text is copied into s and then freed here, so the caller owns nothing.
	char *text = cfgx_section_get_string(ctx, section, name);
	*present = text != nullptr;
	std::string s = text ? text : "";
	free(text);
	return s;
}

// Lets each check refuse in one line: it records detail and yields false for the && chain in
// check_test_request.
bool fail(request_check &out, const std::string &detail)
{
	out.detail = detail;
	return false;
}

std::string range(const int_arg &a)
{
	return std::to_string(a.min) + " to " + std::to_string(a.max);
}

// Absent arguments are skipped. A present one must hold exactly one value within its row's bounds.
// Example: timeout given as 90 fails with "timeout: 90 is outside 0 to 60".
bool check_numbers(cfgx_context *ctx, cfgx_section *section, request_check &out)
{
	for (const int_arg &a : INT_ARGS) {
		list_guard l(ctx, section, a.name);
		if (l.rc != 0)
			continue;
		// A count other than one means the option has no single number to check, so it is refused
		// with the same wording as bad text.
		if (l.list.count != 1)
			return fail(out, std::string(a.name) + ": not a whole number");
		const char *text = l.list.items[0];
		long long v;
		if (!whole_number(text, &v))
			return fail(out, std::string(a.name) + ": '" + text + "' is not a whole number");
		if (v < a.min || v > a.max)
			return fail(out, std::string(a.name) + ": " + text + " is outside " + range(a));
	}
	return true;
}

bool check_proto_and_cmd(cfgx_context *ctx, cfgx_section *section, long long *proto, long long *cmd_out,
			 request_check &out)
{
	bool present;
	std::string text = option(ctx, section, "proto", &present);
	// proto has no default, unlike cmd below.
	if (!present)
		return fail(out, "proto: missing (101 or 104)");
	if (!whole_number(text.c_str(), proto))
		return fail(out, "proto: '" + text + "' is not a whole number");
	// 102 and 103 are told apart from other numbers only for the wording of the refusal.
	if (*proto == 102 || *proto == 103)
		return fail(out, "proto: " + text + " is not implemented (101 or 104)");
	if (*proto != 101 && *proto != 104)
		return fail(out, "proto: " + text + " is not 101 or 104");

	text = option(ctx, section, "cmd", &present);
	// An absent cmd counts as an interrogation, and that is the value check_lists then sees.
	long long cmd = C_IC_NA_1;
	if (present && !whole_number(text.c_str(), &cmd))
		return fail(out, "cmd: '" + text + "' is not a whole number");
	if (cmd != C_IC_NA_1 && cmd != C_RD_NA_1)
		return fail(out, "cmd: " + text +
				 (command_not_implemented((int) cmd) ? " is not implemented" : " is unknown") +
				 " (100 interrogation or 102 read)");
	*cmd_out = cmd;
	return true;
}

bool check_link(cfgx_context *ctx, cfgx_section *section, long long proto, request_check &out)
{
	// proto is 101 or 104 here, so every value other than 104 takes the serial branch.
	if (proto == 104) {
		bool present;
		std::string ip = option(ctx, section, "ip", &present);
		if (!present)
			return fail(out, "ip: missing");
		if (ip.empty() || ip.size() > CONFIG_MAX_HOST_LEN)
			return fail(out, "ip: empty or longer than " + std::to_string(CONFIG_MAX_HOST_LEN) + " characters");
		return true;
	}
	serial_settings settings{};
	if (ltermios_read_settings_cfgx(&settings, ctx, section) != 0 || ltermios_validate_settings(&settings) != 0) {
		// error is terminated at its last byte before use, so a message that filled the buffer
		// still ends inside it.
		settings.error[sizeof(settings.error) - 1] = '\0';
		return fail(out, std::string("serial settings: ") + settings.error);
	}
	settings.device[sizeof(settings.device) - 1] = '\0';
	if (!serial_path_is_tty(settings.device))
		return fail(out, std::string("device: ") + settings.device + " is not a terminal device");
	return true;
}

// io elements are checked for both commands, and a null element is checked as "". The QOI and CA
// lists never refuse: each replaced value only adds a warning.
bool check_lists(cfgx_context *ctx, cfgx_section *section, long long cmd, request_check &out)
{
	list_guard io(ctx, section, "io");
	for (size_t i = 0; i < io.list.count; i++) {
		const char *element = io.list.items[i] ? io.list.items[i] : "";
		if (const char *why = config_io_element_error(element))
			return fail(out, std::string("io: '") + element + "': " + why);
	}

	// QOIs and CAs are read for interrogations only
	if (cmd != C_IC_NA_1)
		return true;
	list_guard qoi(ctx, section, "qoi");
	if (qoi.list.count > CONFIG_MAX_QOI)
		return fail(out, "qoi: more than " + std::to_string(CONFIG_MAX_QOI) + " values");
	std::set<long long> seen;
	for (size_t i = 0; i < qoi.list.count; i++) {
		const char *text = qoi.list.items[i] ? qoi.list.items[i] : "";
		long long v;
		// Anything that is not plain digits in 20..36 counts as 20. So "19" followed by "20" gives
		// two warnings: first the replacement, then the repeat of 20.
		if (!plain_number(text, &v) || v < 20 || v > 36) {
			out.warnings.push_back(std::string("qoi: '") + text + "' is not 20 to 36, 20 used");
			v = 20;
		}
		if (!seen.insert(v).second)
			out.warnings.push_back("qoi: " + std::to_string(v) + " repeated, interrogated once");
	}

	// the "ca" list counts only without objects, whose CAs are interrogated instead
	if (io.list.count == 0) {
		list_guard ca(ctx, section, "ca");
		for (size_t i = 0; i < ca.list.count; i++) {
			const char *text = ca.list.items[i] ? ca.list.items[i] : "";
			long long v;
			if (!plain_number(text, &v) || v < 1 || v > CONFIG_MAX_CA)
				out.warnings.push_back(std::string("ca: '") + text + "' is not 1 to 65535, 1 used");
		}
	}
	return true;
}

} // namespace

bool check_test_request(cfgx_context *ctx, cfgx_section *section, request_check &out)
{
	// proto and cmd are read first because check_link needs proto and check_lists needs cmd. The
	// && chain stops at the first refusal, so out holds only that refusal's detail.
	long long proto = 0, cmd = C_IC_NA_1;
	return check_proto_and_cmd(ctx, section, &proto, &cmd, out) && check_numbers(ctx, section, out) &&
	       check_link(ctx, section, proto, out) && check_lists(ctx, section, cmd, out);
}

} // namespace bollard
