#include "rpc_forward.h"

#include <set>

#include "rpc.h"

namespace halyard {

namespace {

// Forwards under way. What is left at the host's exit (its loop and bus
// connection already gone) is freed without touching either.
struct Pending {
	std::set<Forward *> forwards;
	~Pending()
	{
		for (Forward *f : forwards)
			delete f;
	}
};

Pending &pending()
{
	static Pending p;
	return p;
}

} // namespace

void Forward::start(std::unique_ptr<Forward> forward, struct ubus_context *ctx, uint32_t id, const char *method,
		    struct blob_attr *msg)
{
	Forward *f = forward.get();
	int rc = ubus_invoke_async(ctx, id, method, msg, &f->req_);

	f->ctx_ = ctx;
	if (rc) {
		forward->on_done(rc);
		return;
	}
	f->req_.data_cb = data_cb;
	f->req_.complete_cb = complete_cb;
	f->req_.priv = f;
	f->timer_.t.cb = timeout_cb;
	f->timer_.owner = f;
	pending().forwards.insert(forward.release());
	ubus_complete_request_async(ctx, &f->req_);
	uloop_timeout_set(&f->timer_.t, kForwardTimeoutMs);
}

void Forward::data_cb(struct ubus_request *req, int, struct blob_attr *msg)
{
	static_cast<Forward *>(req->priv)->on_data(msg);
}

void Forward::complete_cb(struct ubus_request *req, int status)
{
	static_cast<Forward *>(req->priv)->done(status);
}

void Forward::timeout_cb(struct uloop_timeout *t)
{
	Forward *f = reinterpret_cast<Timer *>(t)->owner;

	// late messages of the call then find no request and are dropped
	ubus_abort_request(f->ctx_, &f->req_);
	f->done(UBUS_STATUS_TIMEOUT);
}

void Forward::done(int status)
{
	uloop_timeout_cancel(&timer_.t);
	pending().forwards.erase(this);
	no_throw("ubus_dnp3_test_cb_app", 0, [&] {
		on_done(status);
		return 0;
	});
	delete this;
}

} // namespace halyard
