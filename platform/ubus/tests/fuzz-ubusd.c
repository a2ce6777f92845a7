/*
 * Feeds the daemon's message handling with arbitrary frames from two
 * clients, A and B, the way their socket readers would hand them over.
 *
 * Ids are random, so a few magic values stand for them:
 * - header peer ffffffff: from A, peer = A's id (replies to its own calls);
 *   fffffffe: from B, peer = A's id; fffffffd: from B, peer = B's id;
 * - an INT32 OBJID or TARGET attribute, or a blobmsg INT32 "object" inside
 *   DATA, of ffffffNN: object NN % count of A (NN < 0x80) or of B.
 */
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/socket.h>
#include <libubox/blobmsg.h>
#include <libubox/utils.h>

#include "ubusd.h"

/*
 * The daemon names every new client's user and group from the password and
 * group databases, read afresh from their files on each lookup: most of an
 * input's time. Both clients of every input are this process, so the first
 * answers are kept (the link wraps the two calls) and handed out again.
 */
int __real_getpwuid_r(uid_t uid, struct passwd *pw, char *buf, size_t len, struct passwd **out);
int __real_getgrgid_r(gid_t gid, struct group *gr, char *buf, size_t len, struct group **out);
int __wrap_getpwuid_r(uid_t uid, struct passwd *pw, char *buf, size_t len, struct passwd **out);
int __wrap_getgrgid_r(gid_t gid, struct group *gr, char *buf, size_t len, struct group **out);

struct kept_name {
	bool kept;
	unsigned int id;
	int rc;
	char name[64];	/* empty: no entry */
};

/* The kept name into the caller's buffer; false when it cannot answer for id. */
static bool kept_answer(const struct kept_name *k, unsigned int id, char *buf, size_t len,
			char **name, bool *found, int *rc)
{
	if (!k->kept || k->id != id || strlen(k->name) >= len)
		return false;
	*found = k->name[0];
	*rc = k->rc;
	*name = strcpy(buf, k->name);
	return true;
}

static void keep_answer(struct kept_name *k, unsigned int id, int rc, const char *name)
{
	if (name && strlen(name) >= sizeof(k->name))
		return;
	k->kept = true;
	k->id = id;
	k->rc = rc;
	strcpy(k->name, name ? name : "");
}

int __wrap_getpwuid_r(uid_t uid, struct passwd *pw, char *buf, size_t len, struct passwd **out)
{
	static struct kept_name user;
	char *name;
	bool found;
	int rc;

	if (kept_answer(&user, uid, buf, len, &name, &found, &rc)) {
		memset(pw, 0, sizeof(*pw));
		pw->pw_name = name;
		pw->pw_uid = uid;
		*out = found ? pw : NULL;
		return rc;
	}
	rc = __real_getpwuid_r(uid, pw, buf, len, out);
	keep_answer(&user, uid, rc, !rc && *out ? (*out)->pw_name : NULL);
	return rc;
}

int __wrap_getgrgid_r(gid_t gid, struct group *gr, char *buf, size_t len, struct group **out)
{
	static struct kept_name group;
	char *name;
	bool found;
	int rc;

	if (kept_answer(&group, gid, buf, len, &name, &found, &rc)) {
		memset(gr, 0, sizeof(*gr));
		gr->gr_name = name;
		gr->gr_gid = gid;
		*out = found ? gr : NULL;
		return rc;
	}
	rc = __real_getgrgid_r(gid, gr, buf, len, out);
	keep_answer(&group, gid, rc, !rc && *out ? (*out)->gr_name : NULL);
	return rc;
}

static void drain(int fd)
{
	/* static: ASan would poison and unpoison 64 KiB of stack per call */
	static char buf[65536];

	while (read(fd, buf, sizeof(buf)) > 0)
		;
}

static uint32_t object_of(struct ubusd_client *a, struct ubusd_client *b, uint32_t magic)
{
	struct ubusd_client *cl = (magic & 0x80) ? b : a;
	struct ubusd_object *obj;
	unsigned int n = 0, want;

	list_for_each_entry(obj, &cl->objects, owner_list)
		n++;
	if (!n)
		return magic;
	want = (magic & 0x7f) % n;
	list_for_each_entry(obj, &cl->objects, owner_list)
		if (!want--)
			return obj->id;
	return magic;
}

static void map_int32(void *value, struct ubusd_client *a, struct ubusd_client *b)
{
	uint32_t v;

	memcpy(&v, value, sizeof(v));
	v = be32_to_cpu(v);
	if ((v & 0xffffff00) != 0xffffff00)
		return;
	v = cpu_to_be32(object_of(a, b, v));
	memcpy(value, &v, sizeof(v));
}

/* Walks attributes with every length checked against what remains. */
#define walk_attrs(cur, first, len, rem)						\
	for (cur = (first), rem = (len);						\
	     rem >= sizeof(struct blob_attr) && blob_raw_len(cur) >= sizeof(struct blob_attr) && \
	     blob_raw_len(cur) <= rem;							\
	     rem = blob_pad_len(cur) >= rem ? 0 : rem - blob_pad_len(cur),		\
	     cur = (struct blob_attr *) ((char *) cur + blob_pad_len(cur)))

static void map_ids(struct blob_attr *container, struct ubusd_client *a, struct ubusd_client *b)
{
	struct blob_attr *cur, *el;
	size_t rem, erem;

	walk_attrs(cur, blob_data(container), blob_len(container), rem) {
		unsigned int id = blob_id(cur);

		if (blob_is_extended(cur))
			continue;
		if ((id == UBUS_ATTR_OBJID || id == UBUS_ATTR_TARGET) && blob_len(cur) == 4)
			map_int32(blob_data(cur), a, b);
		if (id != UBUS_ATTR_DATA)
			continue;
		walk_attrs(el, blob_data(cur), blob_len(cur), erem) {
			if (blob_is_extended(el) && blobmsg_check_attr(el, true) &&
			    blobmsg_type(el) == BLOBMSG_TYPE_INT32 && !strcmp(blobmsg_name(el), "object"))
				map_int32(blobmsg_data(el), a, b);
		}
	}
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready;
	struct ubusd_client *a, *b;
	int sa[2], sb[2];

	if (!ready) {
		uloop_init();
		ready = true;
	}
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sa) < 0)
		return 0;
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sb) < 0) {
		close(sa[0]);
		close(sa[1]);
		return 0;
	}
	a = ubusd_client_new(sa[0]);
	b = ubusd_client_new(sb[0]);

	while (a && b && size >= sizeof(struct ubus_wire_head)) {
		struct ubus_wire_head head;
		struct blob_attr *container;
		struct ubusd_client *from = a;
		size_t len;

		memcpy(&head, data, sizeof(head));
		if (!ubus_wire_header_valid(&head.hdr, &head.container))
			break;
		len = blob_raw_len(&head.container);
		if (sizeof(head.hdr) + len > size)
			break;
		container = malloc(len);
		memcpy(container, data + sizeof(head.hdr), len);
		data += sizeof(head.hdr) + len;
		size -= sizeof(head.hdr) + len;

		head.hdr.seq = be16_to_cpu(head.hdr.seq);
		head.hdr.peer = be32_to_cpu(head.hdr.peer);
		if (head.hdr.peer == 0xffffffff) {
			head.hdr.peer = a->id;
		} else if (head.hdr.peer == 0xfffffffe) {
			from = b;
			head.hdr.peer = a->id;
		} else if (head.hdr.peer == 0xfffffffd) {
			from = b;
			head.hdr.peer = b->id;
		}
		map_ids(container, a, b);
		if (!from->dead && !from->failed)
			ubusd_receive(from, &head.hdr, container, -1);
		free(container);
		drain(sa[1]);
		drain(sb[1]);
		if (a->dead || b->dead)
			break;
	}

	ubusd_close();
	close(sa[1]);
	close(sb[1]);
	return 0;
}
