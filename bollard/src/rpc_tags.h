/* Tag methods of "iec60870_client.rpc": every configured information object
 * with a type identification is a tag; a read is a one-object read test,
 * forwarded to "iec60870_client.app" when it is on the bus, else run here.
 */
#ifndef BOLLARD_RPC_TAGS_H
#define BOLLARD_RPC_TAGS_H

#include "ubox.h"
#include <libubus.h>
#include <tag.h>

#include "config.h"
#include "io.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends the "test" request of a one-object read of io to buf. */
void build_iec_test_request(struct blob_buf *buf, const iec_client *client, const iec_io *io);
/* 0, -1 (unusable entry, type or payload) or -5 (unsupported type). */
int iec_blob_to_tag_value(struct blob_attr *entry, tag_value *slot, int type);
int get_tag_type_by_asdu_type(int type_id);

#ifdef __cplusplus
}

namespace bollard {

int rpc_tags_get_tags(struct ubus_context *ctx, struct ubus_object *obj, struct ubus_request_data *req,
		      const char *method, struct blob_attr *msg);
/* Turns the "data" entries of a "test" answer that match the tag's object
 * into its values index .. index+count-1 and appends them to out; -1 when the
 * answer set no value. */
int tag_reply_to_values(struct blob_attr *reply, struct tag *tag, uint32_t index, uint32_t count,
			struct blob_buf *out);
int rpc_tags_get_value(struct ubus_context *ctx, struct ubus_object *obj,
		      struct ubus_request_data *req, const char *method, struct blob_attr *msg);
/* Lets go of the loaded configuration (g_cfg's clients); reads in flight
 * keep what they use until they end. */
void rpc_tags_release(void);

} // namespace bollard
#endif

#endif
