// Password guessing: the throttle per user and per address, the bound on
// hashes at once, and the login path that must not reach the hash while a
// guesser is held off.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "hash_slots.h"
#include "login_throttle.h"
#include "password.h"
#include "rpc.h"
#include "testkit.h"
#include "time_scale.h"

namespace {

TEST(LoginThrottle, FreeAttemptsThenDelaysPerUserAndPerAddress)
{
	busweb::LoginThrottle t;
	int wait = -1;
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(t.admit("admin", "10.0.0.1", 3, 60, &wait)) << i;
	EXPECT_EQ(wait, 0);

	struct {
		const char *user, *address;
		bool admitted;
	} cases[] = {
		{ "admin", "10.0.0.1", false },	 // both used up
		{ "admin", "10.0.0.2", false },	 // the user, from anywhere
		{ "other", "10.0.0.1", false },	 // the address, for anyone
		{ "other", "10.0.0.2", true },	 // neither
	};
	for (const auto &c : cases) {
		wait = 0;
		EXPECT_EQ(t.admit(c.user, c.address, 3, 60, &wait), c.admitted) << c.user << " " << c.address;
		EXPECT_EQ(wait, c.admitted ? 0 : 1) << c.user << " " << c.address;
	}

	// After the first delay one more attempt, then twice as long.
	ASSERT_TRUE(testkit::wait_until([&] { return t.admit("admin", "10.0.0.1", 3, 60, &wait); }, fb_scaled(10000)));
	EXPECT_FALSE(t.admit("admin", "10.0.0.1", 3, 60, &wait));
	EXPECT_EQ(wait, 2);

	// A right password clears both counts.
	t.succeeded("admin", "10.0.0.1");
	EXPECT_TRUE(t.admit("admin", "10.0.0.1", 3, 60, &wait));
}

TEST(LoginThrottle, DelayStopsAtTheMaximum)
{
	busweb::LoginThrottle t;
	int wait = 0;
	// Thirty-nine failures while they were free, then the allowance
	// shrinks: a doubling delay would be years by now.
	for (int i = 0; i < 39; i++)
		ASSERT_TRUE(t.admit("u", "10.0.0." + std::to_string(i), 40, 5, &wait));
	EXPECT_TRUE(t.admit("u", "10.0.1.1", 1, 5, &wait));
	EXPECT_FALSE(t.admit("u", "10.0.1.2", 1, 5, &wait));
	EXPECT_EQ(wait, 5);
}

TEST(LoginThrottle, TablesStayBounded)
{
	busweb::LoginThrottle t(2);
	int wait = 0;
	for (const char *k : { "a", "b", "c" })
		ASSERT_TRUE(t.admit(k, k, 1, 60, &wait)) << k;
	// The entry idle longest made room for the third.
	EXPECT_TRUE(t.admit("a", "a", 1, 60, &wait));
	EXPECT_FALSE(t.admit("c", "c", 1, 60, &wait));
}

TEST(HashSlots, AtMostTheBoundAtOnceAndWaitersGetFreedSlots)
{
	busweb::HashSlots slots(2);
	ASSERT_TRUE(slots.acquire(std::chrono::milliseconds(0)));
	ASSERT_TRUE(slots.acquire(std::chrono::milliseconds(0)));
	EXPECT_FALSE(slots.acquire(std::chrono::milliseconds(20)));

	std::atomic<bool> got{ false };
	std::thread waiter([&] { got = slots.acquire(std::chrono::milliseconds(fb_scaled(20000))); });
	slots.release();
	waiter.join();
	EXPECT_TRUE(got);
	{
		busweb::HashSlots::Hold none(slots, std::chrono::milliseconds(0));
		EXPECT_FALSE(none);
	}
	slots.release();
	{
		busweb::HashSlots::Hold one(slots, std::chrono::milliseconds(0));
		EXPECT_TRUE(one);
		EXPECT_FALSE(slots.acquire(std::chrono::milliseconds(0)));
	}
	EXPECT_TRUE(slots.acquire(std::chrono::milliseconds(0)));
}

// The login path of the endpoint with the real hash, counted.
class ThrottledLogin : public ::testing::Test {
protected:
	std::string login(const std::string &user, const std::string &password, const std::string &client)
	{
		return rpc.handle("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"" +
					  std::string(busweb::kNullSession) + "\",\"session\",\"login\",{\"username\":\"" +
					  user + "\",\"password\":\"" + password + "\"}]}",
				  client);
	}

	const std::string hash = busweb::hash_password("right password");
	std::atomic<int> hashes{ 0 };
	busweb::BusPool bus{ "/nonexistent/ubus.sock", 1 };
	busweb::Sessions sessions;
	busweb::Rpc rpc{ bus, sessions,
			 [this] {
				 busweb::Settings st;
				 st.password_hashes["admin"] = hash;
				 st.login_free_attempts = 3;
				 return st;
			 },
			 [this](const std::string &pw, const std::string &h) {
				 hashes++;
				 return busweb::check_password(pw, h);
			 } };
};

TEST_F(ThrottledLogin, AGuesserIsRefusedWithoutRunningTheHash)
{
	for (const char *guess : { "a", "b", "c" })
		EXPECT_EQ(login("admin", guess, "10.0.0.1"), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[6]}");
	EXPECT_EQ(hashes, 3);
	// The right password too waits out the delay, and no hash is run for it.
	for (const char *client : { "10.0.0.1", "10.0.0.2" })
		EXPECT_EQ(login("admin", "right password", client),
			  "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[6,{\"error\":\"Too many failed logins; try again in 1 s\"}]}")
			<< client;
	EXPECT_EQ(hashes, 3);

	// Unknown names count the same, so the answers tell no names apart.
	for (const char *guess : { "a", "b", "c" })
		EXPECT_EQ(login("ghost", guess, "10.0.0.3"), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[6]}");
	EXPECT_NE(login("ghost", "d", "10.0.0.4").find("Too many failed logins"), std::string::npos);
	EXPECT_EQ(hashes, 6);

	std::string ok;
	ASSERT_TRUE(testkit::wait_until([&] {
		ok = login("admin", "right password", "10.0.0.1");
		return ok.find("Too many") == std::string::npos;
	}, fb_scaled(10000)));
	EXPECT_NE(ok.find("\"ubus_rpc_session\""), std::string::npos) << ok;
}

// Hashes that do not end until told to, so that logins pile up.
TEST(HashBound, LoginsBeyondTheBoundWaitAndAreTurnedAway)
{
	std::mutex m;
	std::condition_variable cv;
	int running = 0, most = 0;
	bool release = false;
	busweb::BusPool bus("/nonexistent/ubus.sock", 1);
	busweb::Sessions sessions;
	busweb::Rpc rpc(bus, sessions, [] { return busweb::Settings(); },
			[&](const std::string &, const std::string &) {
				std::unique_lock<std::mutex> lock(m);
				most = std::max(most, ++running);
				cv.notify_all();
				cv.wait(lock, [&] { return release; });
				running--;
				return false;
			});
	std::vector<std::string> answers(busweb::kHashSlots + 1);
	std::vector<std::thread> logins;
	for (size_t i = 0; i < answers.size(); i++)
		logins.emplace_back([&, i] {
			std::string n = std::to_string(i);
			std::string a = rpc.handle("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"" +
						std::string(busweb::kNullSession) + "\",\"session\",\"login\",{\"username\":\"u" + n +
						"\",\"password\":\"p\"}]}",
					"10.0.0." + n);
			std::lock_guard<std::mutex> lock(m);
			answers[i] = a;
		});
	{
		std::unique_lock<std::mutex> lock(m);
		// One login finds no slot and is turned away while the others hash.
		EXPECT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(fb_scaled(20000)), [&] { return running == busweb::kHashSlots; }));
	}
	std::string busy = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[7,{\"error\":\"Too many logins at once; try again\"}]}";
	EXPECT_TRUE(testkit::wait_until([&] {
		std::lock_guard<std::mutex> lock(m);
		for (const auto &a : answers)
			if (a == busy)
				return true;
		return false;
	}, fb_scaled(20000)));
	{
		std::lock_guard<std::mutex> lock(m);
		EXPECT_EQ(most, busweb::kHashSlots);
		release = true;
	}
	cv.notify_all();
	for (auto &t : logins)
		t.join();
	EXPECT_EQ(std::count(answers.begin(), answers.end(), busy), 1);
	EXPECT_EQ(std::count(answers.begin(), answers.end(), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[6]}"), busweb::kHashSlots);
}

} // namespace
