// Wire format against hand-made byte vectors: the daemon and the library
// each face a peer that speaks raw bytes.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern "C" {
#include <libubox/blobmsg_json.h>
}
#include <libubus.h>

#include "testkit.h"
#include "time_scale.h"

using Bytes = std::vector<uint8_t>;

static Bytes hex(const char *s)
{
	Bytes out;
	unsigned v;
	int n;

	while (sscanf(s, " %2x%n", &v, &n) == 1) {
		out.push_back((uint8_t) v);
		s += n;
	}
	return out;
}

// Reads exactly n bytes, or fewer when the peer closes or 5 s pass.
static Bytes read_n(int fd, size_t n)
{
	Bytes buf(n);
	size_t got = 0;

	while (got < n) {
		struct pollfd pfd = { fd, POLLIN, 0 };
		if (poll(&pfd, 1, fb_scaled(5000)) <= 0)
			break;
		ssize_t r = read(fd, buf.data() + got, n - got);
		if (r <= 0)
			break;
		got += r;
	}
	buf.resize(got);
	return buf;
}

static void write_all(int fd, const Bytes &b)
{
	ASSERT_EQ(write(fd, b.data(), b.size()), (ssize_t) b.size());
}

// Reads one whole message (header, container header, payload).
static Bytes read_msg(int fd)
{
	Bytes head = read_n(fd, 12);
	if (head.size() < 12)
		return head;
	size_t len = (head[9] << 16) | (head[10] << 8) | head[11];
	Bytes rest = read_n(fd, len - 4);
	head.insert(head.end(), rest.begin(), rest.end());
	return head;
}

static bool peer_closed(int fd)
{
	char c;
	struct pollfd pfd = { fd, POLLIN, 0 };
	return poll(&pfd, 1, fb_scaled(5000)) == 1 && read(fd, &c, 1) == 0;
}

// A raw connection to the daemon that has read its greeting.
struct RawClient {
	int fd;
	uint32_t id = 0;
	Bytes hello;

	explicit RawClient(const std::string &path) : fd(testkit::unix_connect(path))
	{
		hello = read_n(fd, 12);
		if (hello.size() == 12)
			id = (hello[4] << 24) | (hello[5] << 16) | (hello[6] << 8) | hello[7];
	}
	~RawClient() { close(fd); }
};

TEST(DaemonWire, GreetsWithHelloCarryingTheClientId)
{
	testkit::Bus bus;
	RawClient a(bus.socket()), b(bus.socket());

	// version 0, type HELLO, seq 0, peer = id, empty container
	ASSERT_EQ(a.hello.size(), 12u);
	EXPECT_EQ(Bytes(a.hello.begin(), a.hello.begin() + 4), hex("00 00 00 00"));
	EXPECT_EQ(Bytes(a.hello.begin() + 8, a.hello.end()), hex("00 00 00 04"));
	EXPECT_GE(a.id, 1024u);
	EXPECT_NE(a.id, b.id);
}

TEST(DaemonWire, AnswersRequestsWithStatusBytes)
{
	testkit::Bus bus;
	RawClient c(bus.socket());
	struct Case {
		const char *what, *request, *reply;
	} cases[] = {
		// LOOKUP seq 7 of "nope": STATUS 4 (not found)
		{ "lookup unknown", "00 04 00 07 00 00 00 00  00 00 00 10  02 00 00 09 6e 6f 70 65 00 00 00 00",
		  "01 00 00 08 00 00 00 04" },
		// LOOKUP with an empty path: STATUS 2
		{ "lookup empty", "00 04 00 08 00 00 00 00  00 00 00 0c  02 00 00 05 00 00 00 00",
		  "01 00 00 08 00 00 00 02" },
		// INVOKE of "get" on 0x11223344 (nobody has it): STATUS 4, peer kept
		{ "invoke unknown", "00 05 00 09 11 22 33 44  00 00 00 18  03 00 00 08 11 22 33 44"
				    "  04 00 00 08 67 65 74 00  07 00 00 04",
		  "01 00 00 08 00 00 00 04" },
		// INVOKE without METHOD: STATUS 2
		{ "invoke no method", "00 05 00 0a 11 22 33 44  00 00 00 0c  03 00 00 08 11 22 33 44",
		  "01 00 00 08 00 00 00 02" },
		// type 42 is no message type: STATUS 1 (invalid command)
		{ "unknown type", "00 2a 00 0b 00 00 00 00  00 00 00 04", "01 00 00 08 00 00 00 01" },
		// LOOKUP whose attribute claims 2 bytes: the walk stops there, so all are looked up
		{ "attribute shorter than its header", "00 04 00 0d 00 00 00 00  00 00 00 0c  02 00 00 02 00 00 06 6f",
		  "01 00 00 08 00 00 00 04" },
		// REMOVE_OBJECT of an unknown id: STATUS 4
		{ "remove unknown", "00 07 00 0c 00 00 00 00  00 00 00 0c  03 00 00 08 00 00 00 05",
		  "01 00 00 08 00 00 00 04" },
	};

	for (auto &tc : cases) {
		SCOPED_TRACE(tc.what);
		Bytes req = hex(tc.request);
		write_all(c.fd, req);
		Bytes reply = read_msg(c.fd);
		Bytes expect = { 0x00, 0x01, req[2], req[3], req[4], req[5], req[6], req[7], 0x00, 0x00, 0x00, 0x0c };
		Bytes body = hex(tc.reply);
		expect.insert(expect.end(), body.begin(), body.end());
		EXPECT_EQ(reply, expect);
	}
}

TEST(DaemonWire, AddThenLookupReturnsPathIdTypeAndSignature)
{
	testkit::Bus bus;
	RawClient c(bus.socket());

	// ADD_OBJECT "o" with signature {"m": {"a": 3}}
	write_all(c.fd, hex("00 06 00 01 00 00 00 00  00 00 00 24"
			    "  02 00 00 06 6f 00 00 00"
			    "  06 00 00 18  82 00 00 14 00 01 6d 00  85 00 00 0c 00 01 61 00 00 00 00 03"));
	Bytes data = read_msg(c.fd);
	ASSERT_EQ(data.size(), 28u);
	EXPECT_EQ(Bytes(data.begin(), data.begin() + 12), hex("00 02 00 01 00 00 00 00 00 00 00 14"));
	EXPECT_EQ(Bytes(data.begin() + 12, data.begin() + 16), hex("03 00 00 08"));
	EXPECT_EQ(Bytes(data.begin() + 20, data.begin() + 24), hex("05 00 00 08"));
	Bytes objid(data.begin() + 16, data.begin() + 20), type(data.begin() + 24, data.end());
	EXPECT_EQ(read_msg(c.fd), hex("00 01 00 01 00 00 00 00 00 00 00 0c 01 00 00 08 00 00 00 00"));

	// a second object under the same path is refused
	write_all(c.fd, hex("00 06 00 02 00 00 00 00  00 00 00 0c  02 00 00 06 6f 00 00 00"));
	EXPECT_EQ(read_msg(c.fd), hex("00 01 00 02 00 00 00 00 00 00 00 0c 01 00 00 08 00 00 00 02"));

	write_all(c.fd, hex("00 04 00 03 00 00 00 00  00 00 00 0c  02 00 00 06 6f 00 00 00"));
	Bytes expect = hex("00 02 00 03 00 00 00 00  00 00 00 34  02 00 00 06 6f 00 00 00  03 00 00 08");
	expect.insert(expect.end(), objid.begin(), objid.end());
	Bytes mid = hex("05 00 00 08");
	expect.insert(expect.end(), mid.begin(), mid.end());
	expect.insert(expect.end(), type.begin(), type.end());
	Bytes sig = hex("06 00 00 18  82 00 00 14 00 01 6d 00  85 00 00 0c 00 01 61 00 00 00 00 03");
	expect.insert(expect.end(), sig.begin(), sig.end());
	EXPECT_EQ(read_msg(c.fd), expect);
	EXPECT_EQ(read_msg(c.fd), hex("00 01 00 03 00 00 00 00 00 00 00 0c 01 00 00 08 00 00 00 00"));
}

TEST(DaemonWire, DropsMisbehavingClientsAndServesTheOthers)
{
	testkit::Bus bus;
	struct Case {
		const char *what, *bytes;
	} cases[] = {
		{ "version 1", "01 04 00 01 00 00 00 00  00 00 00 04" },
		{ "container shorter than its header", "00 04 00 01 00 00 00 00  00 00 00 02" },
		{ "container over 1 MiB", "00 04 00 01 00 00 00 00  00 10 00 04" },
		{ "extended container", "00 04 00 01 00 00 00 00  80 00 00 04" },
	};

	// a client that stalls half-way through a header must not hold anyone up
	RawClient stalled(bus.socket());
	write_all(stalled.fd, hex("00 04 00"));

	for (auto &tc : cases) {
		SCOPED_TRACE(tc.what);
		RawClient bad(bus.socket());
		write_all(bad.fd, hex(tc.bytes));
		EXPECT_TRUE(peer_closed(bad.fd));

		RawClient good(bus.socket());
		write_all(good.fd, hex("00 04 00 01 00 00 00 00  00 00 00 0c  02 00 00 06 6f 00 00 00"));
		EXPECT_EQ(read_msg(good.fd),
			  hex("00 01 00 01 00 00 00 00 00 00 00 0c 01 00 00 08 00 00 00 04"));
	}
	EXPECT_TRUE(bus.daemon().running());
}

TEST(DaemonWire, AcceptsAMaximumSizeMessage)
{
	testkit::Bus bus;
	RawClient c(bus.socket());
	// LOOKUP whose only attribute fills 1 MiB with unknown id 0x7f: ignored, so all are listed
	size_t total = 1048576;
	Bytes msg = hex("00 04 00 01 00 00 00 00  00 10 00 00  7f 0f ff fc");
	msg.resize(8 + total, 0);
	write_all(c.fd, msg);
	EXPECT_EQ(read_msg(c.fd), hex("00 01 00 01 00 00 00 00 00 00 00 0c 01 00 00 08 00 00 00 04"));
}

// The library against a daemon made of bytes: what it sends and how it reads replies.
TEST(LibraryWire, InvokeEncodingAndReplyDecoding)
{
	testkit::TempDir dir;
	std::string path = dir.file("fake.sock");
	int lfd = testkit::unix_listen(path);
	ASSERT_GE(lfd, 0);

	int status = -1;
	std::vector<std::string> replies;
	std::thread client([&] {
		struct ubus_context *ctx = ubus_connect(path.c_str());
		if (!ctx)
			return;
		struct blob_buf b = {};
		blob_buf_init(&b, 0);
		status = ubus_invoke(ctx, 0x11223344, "get", b.head,
				     [](struct ubus_request *req, int, struct blob_attr *msg) {
					     static_cast<std::vector<std::string> *>(req->priv)->push_back(
						     testkit::to_json(msg));
				     },
				     &replies, 5000);
		blob_buf_free(&b);
		ubus_free(ctx);
	});

	int fd = accept(lfd, nullptr, nullptr);
	ASSERT_GE(fd, 0);
	write_all(fd, hex("00 00 00 00 00 00 12 34  00 00 00 04"));
	// first request of the connection: seq 1, peer = object id
	EXPECT_EQ(read_msg(fd), hex("00 05 00 01 11 22 33 44  00 00 00 18  03 00 00 08 11 22 33 44"
				    "  04 00 00 08 67 65 74 00  07 00 00 04"));
	// a reply for another seq is ignored, then DATA {"a":"x","n":5}, then STATUS 0
	write_all(fd, hex("00 02 00 09 11 22 33 44  00 00 00 10  03 00 00 08 11 22 33 44  07 00 00 04"));
	write_all(fd, hex("00 02 00 01 11 22 33 44  00 00 00 28  03 00 00 08 11 22 33 44"
			  "  07 00 00 1c  83 00 00 0a 00 01 61 00 78 00 00 00  85 00 00 0c 00 01 6e 00 00 00 00 05"));
	write_all(fd, hex("00 01 00 01 11 22 33 44  00 00 00 14  01 00 00 08 00 00 00 00  03 00 00 08 11 22 33 44"));
	client.join();
	close(fd);
	close(lfd);

	EXPECT_EQ(status, 0);
	EXPECT_EQ(replies, std::vector<std::string>{ "{\"a\":\"x\",\"n\":5}" });
}

TEST(LibraryWire, RefusesAGreetingThatIsNotHello)
{
	testkit::TempDir dir;
	std::string path = dir.file("fake.sock");
	int lfd = testkit::unix_listen(path);
	ASSERT_GE(lfd, 0);

	for (const char *greeting : { "00 01 00 00 00 00 12 34  00 00 00 04",	// STATUS, not HELLO
				      "00 00 00 00 00 00 00 01  00 00 00 04" }) {	// reserved id
		struct ubus_context *ctx = nullptr;
		std::thread client([&] { ctx = ubus_connect(path.c_str()); });
		int fd = accept(lfd, nullptr, nullptr);
		write_all(fd, hex(greeting));
		client.join();
		close(fd);
		EXPECT_EQ(ctx, nullptr) << greeting;
		if (ctx)
			ubus_free(ctx);
	}
	close(lfd);
}
