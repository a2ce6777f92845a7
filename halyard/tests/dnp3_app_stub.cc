// dnp3-app-stub [--silent] [--record FILE] [--reply JSON]...
// Stands in for the DNP3 client application: publishes "dnp3_client" with
// "tcp.test" and "serial.test", appends each call ("METHOD JSON") to the
// record file and answers with the given reply messages, or never answers.
// A reply given as a JSON array of objects is one message holding all their
// members in order, so a member name may come twice (several "data" arrays).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <json-c/json.h>
extern "C" {
#include <libubox/blobmsg_json.h>
}
#include <libubus.h>

namespace {

bool silent;
std::string record;
std::vector<std::string> replies;
std::vector<struct ubus_request_data> never_answered;

bool add_reply(struct blob_buf *b, const std::string &text)
{
	if (text.empty() || text[0] != '[')
		return blobmsg_add_json_from_string(b, text.c_str());

	json_object *parts = json_tokener_parse(text.c_str());
	bool ok = parts && json_object_is_type(parts, json_type_array);
	for (size_t i = 0; ok && i < json_object_array_length(parts); i++) {
		json_object *part = json_object_array_get_idx(parts, i);
		ok = json_object_is_type(part, json_type_object);
		if (!ok)
			break;
		json_object_object_foreach(part, key, val)
			ok = ok && blobmsg_add_json_element(b, key, val);
	}
	json_object_put(parts);
	return ok;
}

int answer(struct ubus_context *ctx, struct ubus_object *, struct ubus_request_data *req, const char *method,
	   struct blob_attr *msg)
{
	if (!record.empty()) {
		char *json = blobmsg_format_json(msg, true);
		if (FILE *f = fopen(record.c_str(), "a")) {
			fprintf(f, "%s %s\n", method, json ? json : "?");
			fclose(f);
		}
		free(json);
	}
	if (silent) {
		never_answered.emplace_back();
		ubus_defer_request(ctx, req, &never_answered.back());
		return 0;
	}
	for (const auto &text : replies) {
		struct blob_buf b = {};
		blob_buf_init(&b, 0);
		if (!add_reply(&b, text))
			fprintf(stderr, "dnp3-app-stub: not a JSON object or array: %s\n", text.c_str());
		ubus_send_reply(ctx, req, b.head);
		blob_buf_free(&b);
	}
	return 0;
}

const struct ubus_method methods[] = {
	{ "tcp.test", answer, 0, 0, nullptr, 0 },
	{ "serial.test", answer, 0, 0, nullptr, 0 },
};

struct ubus_object_type type = { "dnp3_client", 0, methods, 2 };

} // namespace

int main(int argc, char **argv)
{
	for (int i = 1; i < argc; i++) {
		if (!strcmp(argv[i], "--silent"))
			silent = true;
		else if (!strcmp(argv[i], "--record") && i + 1 < argc)
			record = argv[++i];
		else if (!strcmp(argv[i], "--reply") && i + 1 < argc)
			replies.push_back(argv[++i]);
		else {
			fprintf(stderr, "usage: dnp3-app-stub [--silent] [--record FILE] [--reply JSON]...\n");
			return 2;
		}
	}
	never_answered.reserve(1024);

	uloop_init();
	struct ubus_context *ctx = ubus_connect(nullptr);
	if (!ctx) {
		fprintf(stderr, "dnp3-app-stub: cannot connect\n");
		return 1;
	}
	ubus_add_uloop(ctx);
	struct ubus_object obj = {};
	obj.name = "dnp3_client";
	obj.type = &type;
	obj.methods = methods;
	obj.n_methods = 2;
	if (ubus_add_object(ctx, &obj)) {
		fprintf(stderr, "dnp3-app-stub: cannot publish dnp3_client\n");
		return 1;
	}
	uloop_run();
	ubus_free(ctx);
	uloop_done();
	return 0;
}
