/* "history" and "latest" of the application's object: the measurement
 * store read back over the bus. */
#ifndef BOLLARD_UBUS_HISTORY_H
#define BOLLARD_UBUS_HISTORY_H

extern "C" {
#include <libubus.h>
}

namespace bollard {

enum {
	HISTORY_CLIENT_ID,
	HISTORY_CA,
	HISTORY_IOA,
	HISTORY_TYPE,
	HISTORY_SINCE,
	HISTORY_UNTIL,
	HISTORY_POINTS,
	__HISTORY_MAX
};
extern const struct blobmsg_policy history_policy[__HISTORY_MAX];

enum { LATEST_CLIENT_ID, __LATEST_MAX };
extern const struct blobmsg_policy latest_policy[__LATEST_MAX];

int history_cb(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
	       const char *method, struct blob_attr *msg);
int latest_cb(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
	      const char *method, struct blob_attr *msg);

} // namespace bollard

#endif
