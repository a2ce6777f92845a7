/*
 * Shares up to max_ ubus connections among request threads. call and list borrow a connection
 * through acquire, which reuses an idle one, opens a new one while open_ is below max_, or
 * otherwise waits on freed_ until the deadline. release puts the connection back into idle_, or
 * frees it and lowers open_ when the call reported a lost connection or a time-out. mutex_ guards
 * open_ and idle_, and every ubus_connect and ubus_free also runs under bus_loop_mutex.
 */
#include "bus_pool.h"

#include <chrono>

extern "C" {
#include <libubox/blobmsg_json.h>
}
#include <libubus.h>

#include "blob_json.h"

namespace busweb {

namespace {

// Maps the argument type codes found in method signatures to names; all three integer widths
// become "number".
const char *type_name(uint32_t type)
{
	switch (type) {
	case BLOBMSG_TYPE_ARRAY: return "array";
	case BLOBMSG_TYPE_TABLE: return "object";
	case BLOBMSG_TYPE_STRING: return "string";
	case BLOBMSG_TYPE_INT64:
	case BLOBMSG_TYPE_INT32:
	case BLOBMSG_TYPE_INT16: return "number";
	case BLOBMSG_TYPE_BOOL: return "boolean";
	case BLOBMSG_TYPE_DOUBLE: return "double";
	default: return "unknown";
	}
}

// Runs once for each reply message, and each message's members are merged into the object passed
// as priv, so a reply sent in several parts collects into one object.
void reply_cb(ubus_request *req, int, blob_attr *msg)
{
	auto *out = static_cast<json_object *>(req->priv);
	json_object *part = reply_to_json(msg);
	merge_members(out, part);
	json_object_put(part);
}

// Runs once for each object found. Signature entries that are not valid tables are skipped, and
// within a method only INT32 members, which hold the argument type codes, are kept.
void lookup_cb(ubus_context *, ubus_object_data *obj, void *priv)
{
	auto *out = static_cast<json_object *>(priv);
	json_object *methods = json_object_new_object();
	if (obj->signature) {
		blob_attr *m;
		size_t rem;
		blob_for_each_attr(m, obj->signature, rem) {
			if (!blobmsg_check_attr(m, true) || blobmsg_type(m) != BLOBMSG_TYPE_TABLE)
				continue;
			json_object *args = json_object_new_object();
			blob_attr *a;
			size_t arem;
			blobmsg_for_each_attr(a, m, arem) {
				if (blobmsg_type(a) == BLOBMSG_TYPE_INT32)
					json_object_object_add(args, blobmsg_name(a),
							       json_object_new_string(type_name(blobmsg_get_u32(a))));
			}
			json_object_object_add(methods, blobmsg_name(m), args);
		}
	}
	json_object_object_add(out, obj->path, methods);
}

} // namespace

std::mutex &bus_loop_mutex()
{
	static std::mutex m;
	return m;
}

// A max below 1 is raised to 1, so acquire can always open at least one connection.
BusPool::BusPool(std::string socket, int max) : socket_(std::move(socket)), max_(max < 1 ? 1 : max) {}

BusPool::~BusPool()
{
	std::lock_guard<std::mutex> loop(bus_loop_mutex());
	for (ubus_context *ctx : idle_)
		ubus_free(ctx);
}

ubus_context *BusPool::acquire(int timeout_ms)
{
	// The deadline is fixed once, so spurious wake-ups and lost races do not lengthen the total
	// wait.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	std::unique_lock<std::mutex> lock(mutex_);
	for (;;) {
		if (!idle_.empty()) {
			ubus_context *ctx = idle_.back();
			idle_.pop_back();
			return ctx;
		}
		// The loop is left with mutex_ still held, so open_++ reserves the slot before connecting
		// starts.
		if (open_ < max_)
			break;
		if (!freed_.wait_until(lock, deadline, [&] { return !idle_.empty() || open_ < max_; }))
			return nullptr;
	}
	open_++;
	// Connecting may block, so mutex_ is released and other threads can release or acquire in the
	// meantime.
	lock.unlock();
	ubus_context *ctx;
	{
		std::lock_guard<std::mutex> loop(bus_loop_mutex());
		ctx = ubus_connect(socket_.empty() ? nullptr : socket_.c_str());
	}
	// A failed connect gives back its reserved slot and wakes one waiter, which may then try to
	// connect itself.
	if (!ctx) {
		lock.lock();
		open_--;
		freed_.notify_one();
	}
	return ctx;
}

void BusPool::release(ubus_context *ctx, bool broken)
{
	if (broken) {
		{
			std::lock_guard<std::mutex> loop(bus_loop_mutex());
			ubus_free(ctx);
		}
		std::lock_guard<std::mutex> lock(mutex_);
		open_--;
	} else {
		std::lock_guard<std::mutex> lock(mutex_);
		idle_.push_back(ctx);
	}
	freed_.notify_one();
}

// *reply is set before any early return, so the caller always has an object to release. The
// arguments are encoded before a connection is taken, so bad JSON never holds one.
int BusPool::call(const std::string &object, const std::string &method, json_object *args, int timeout_ms,
		  json_object **reply)
{
	*reply = json_object_new_object();
	blob_buf b = {};
	blob_buf_init(&b, 0);
	if (args && !blobmsg_add_object(&b, args)) {
		blob_buf_free(&b);
		return UBUS_STATUS_INVALID_ARGUMENT;
	}
	ubus_context *ctx = acquire(timeout_ms);
	if (!ctx) {
		blob_buf_free(&b);
		return UBUS_STATUS_CONNECTION_FAILED;
	}
	uint32_t id = 0;
	// The object name is resolved to an id on every call.
	int rc = ubus_lookup_id(ctx, object.c_str(), &id);
	if (rc == UBUS_STATUS_OK)
		rc = ubus_invoke(ctx, id, method.c_str(), b.head, reply_cb, *reply, timeout_ms);
	// Only a lost connection or a time-out discards the connection; a connection whose call timed
	// out is not reused.
	release(ctx, rc == UBUS_STATUS_CONNECTION_FAILED || rc == UBUS_STATUS_TIMEOUT);
	blob_buf_free(&b);
	return rc;
}

int BusPool::list(json_object **objects, int timeout_ms)
{
	*objects = json_object_new_object();
	ubus_context *ctx = acquire(timeout_ms);
	if (!ctx)
		return UBUS_STATUS_CONNECTION_FAILED;
	// A null pattern asks for every object, and lookup_cb adds each one to *objects.
	int rc = ubus_lookup(ctx, nullptr, lookup_cb, *objects);
	release(ctx, rc == UBUS_STATUS_CONNECTION_FAILED);
	return rc;
}

} // namespace busweb
