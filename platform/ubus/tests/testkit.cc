/*
 * Supplies the helpers the bus tests build on: child processes, temporary directories, Unix-socket
 * connect and listen, JSON rendering of replies, and polling for a condition. Bus ties them
 * together. It puts a socket path in its own TempDir, exports it as UBUS_SOCKET, starts ubusd on
 * it and waits until the socket accepts connections. serve then starts ubus-test-server processes
 * and waits until the ubus tool lists every object. Process caches the decoded exit status once
 * reaped, and a Process destroyed while still running is killed; Bus deletes its servers before
 * the daemon.
 */
#include "testkit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <libubox/blobmsg_json.h>
}

// make_env copies the inherited environment from here.
extern char **environ;

namespace testkit {

std::string to_json(struct blob_attr *msg)
{
	struct blob_buf b = {};
	struct blob_attr *cur;
	size_t rem;

	// members go under a table head, whatever the id of the reply attribute
	blobmsg_buf_init(&b);
	blob_for_each_attr(cur, msg, rem)
		blobmsg_add_blob(&b, cur);
	char *s = blobmsg_format_json(b.head, true);
	std::string out = s ? s : "<unprintable>";
	free(s);
	blob_buf_free(&b);
	return out;
}

static std::string env_or(const char *name, const char *def)
{
	const char *v = getenv(name);
	// An unset or empty variable both fall back to def, so FB_BIN_DIR="" means ".".
	return v && *v ? v : def;
}

std::string bin_dir() { return env_or("FB_BIN_DIR", "."); }
std::string lib_dir() { return env_or("FB_LIB_DIR", "."); }

bool wait_until(const std::function<bool()> &cond, int timeout_ms)
{
	// Pauses double from 1 ms up to a cap of 50 ms (1, 2, 4, …, 32, 50, 50). cond is checked once
	// more at the deadline, so a condition that turns true during the last pause still counts.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	int pause_ms = 1;

	while (!cond()) {
		if (std::chrono::steady_clock::now() >= deadline)
			return cond();
		// Polling no descriptors is a plain sleep.
		poll(nullptr, 0, pause_ms);
		pause_ms = pause_ms < 50 ? pause_ms * 2 : 50;
	}
	return true;
}

TempDir::TempDir()
{
	char tmpl[] = "/tmp/ubus-test.XXXXXX";
	// A failure throws, so no TempDir object exists without its directory.
	if (!mkdtemp(tmpl))
		throw std::runtime_error("mkdtemp");
	path_ = tmpl;
}

TempDir::~TempDir()
{
	std::string cmd = "rm -rf '" + path_ + "'";
	if (system(cmd.c_str())) {
		// leftovers in /tmp are harmless
	}
}

std::string read_file(const std::string &path)
{
	// A missing file reads as an empty string.
	std::ifstream f(path);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

static std::vector<char *> make_env(const std::vector<std::string> &extra, std::vector<std::string> &store)
{
	for (char **e = environ; *e; e++)
		store.push_back(*e);
	for (auto &x : extra)
		store.push_back(x);
	std::vector<char *> env;
	// Pointers are taken only after store is complete, since growing store could move the strings
	// they point into; the caller must keep store alive while env is used.
	for (auto &s : store)
		env.push_back(const_cast<char *>(s.c_str()));
	env.push_back(nullptr);
	return env;
}

// fork + exec rather than posix_spawn: the child asks to die with the test
// (PR_SET_PDEATHSIG), so a test that aborts leaves no daemons behind.
static pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env,
		   const std::string &out, const std::string &err)
{
	std::vector<std::string> store;
	// Every array is built before fork, so the child needs no allocation.
	std::vector<char *> env = make_env(extra_env, store);
	std::vector<char *> args;

	for (auto &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);

	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error("cannot start " + argv[0]);
	if (pid == 0) {
		// only async-signal-safe calls from here on
		int in = open("/dev/null", O_RDONLY);
		int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
		int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

		prctl(PR_SET_PDEATHSIG, SIGKILL);
		// If the parent died before prctl took effect, getppid no longer matches the recorded
		// parent and the child exits instead of living on. A failed open also exits with 127.
		if (getppid() != parent || in < 0 || o < 0 || e < 0)
			_exit(127);
		dup2(in, 0);
		// Process passes one path for both outputs; each is opened separately with O_APPEND, so
		// writes to the shared log do not overwrite each other.
		dup2(o, 1);
		dup2(e, 2);
		execve(args[0], args.data(), env.data());
		_exit(127);
	}
	return pid;
}

static int decode(int status)
{
	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	// A process killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
	return 128 + WTERMSIG(status);
}

Process::Process(const std::vector<std::string> &argv, const std::string &log,
		 const std::vector<std::string> &env)
	: log_(log)
{
	pid_ = spawn(argv, env, log, log);
}

Process::~Process()
{
	if (running())
		stop(SIGKILL);
}

bool Process::running()
{
	// A non-negative status_ means the child was already reaped, so it is never waited for twice.
	if (status_ >= 0)
		return false;
	int st;
	if (waitpid(pid_, &st, WNOHANG) == pid_) {
		status_ = decode(st);
		return false;
	}
	return true;
}

int Process::wait()
{
	int st;
	if (status_ < 0 && waitpid(pid_, &st, 0) == pid_)
		status_ = decode(st);
	return status_;
}

int Process::stop(int sig)
{
	// The signal is sent only while the child runs, so stopping a finished process just returns
	// its cached status.
	if (running())
		kill(pid_, sig);
	return wait();
}

Run run(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
	TempDir tmp;
	// Output goes to files in a TempDir that is removed on return, after both files have been read
	// back.
	std::string out = tmp.file("out"), err = tmp.file("err");
	pid_t pid = spawn(argv, env, out, err);
	int st = 0;

	waitpid(pid, &st, 0);
	return Run{ decode(st), read_file(out), read_file(err) };
}

static int unix_socket(const std::string &path, struct sockaddr_un &sun)
{
	sun = {};
	sun.sun_family = AF_UNIX;
	// snprintf truncates a path longer than sun_path. SOCK_CLOEXEC keeps the socket out of spawned
	// children.
	snprintf(sun.sun_path, sizeof(sun.sun_path), "%s", path.c_str());
	return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int unix_connect(const std::string &path)
{
	struct sockaddr_un sun;
	int fd = unix_socket(path, sun);

	if (fd >= 0 && connect(fd, (struct sockaddr *) &sun, sizeof(sun)) < 0) {
		close(fd);
		return -1;
	}
	return fd;
}

int unix_listen(const std::string &path)
{
	struct sockaddr_un sun;
	int fd = unix_socket(path, sun);

	if (fd >= 0 && (bind(fd, (struct sockaddr *) &sun, sizeof(sun)) < 0 || listen(fd, 4) < 0)) {
		close(fd);
		return -1;
	}
	return fd;
}

static bool connectable(const std::string &path)
{
	int fd = unix_connect(path);

	if (fd < 0)
		return false;
	close(fd);
	return true;
}

Bus::Bus()
{
	socket_ = dir_.file("ubus.sock");
	// Setting this in the process environment makes make_env pass it to every child spawned later.
	setenv("UBUS_SOCKET", socket_.c_str(), 1);
	daemon_ = new Process({ bin_dir() + "/ubusd", "-s", socket_ }, dir_.file("ubusd.log"));
	if (!wait_until([&] { return connectable(socket_); }))
		throw std::runtime_error("daemon did not come up: " + daemon_->log());
}

Bus::~Bus()
{
	for (auto *s : servers_)
		delete s;
	delete daemon_;
}

Run Bus::ubus(const std::vector<std::string> &args)
{
	std::vector<std::string> argv = { bin_dir() + "/ubus", "-s", socket_ };
	argv.insert(argv.end(), args.begin(), args.end());
	return run(argv);
}

bool Bus::has_object(const std::string &path)
{
	return ubus({ "list", path }).status == 0;
}

Process *Bus::serve(const std::vector<std::string> &objects)
{
	std::vector<std::string> argv = { bin_dir() + "/ubus-test-server" };
	argv.insert(argv.end(), objects.begin(), objects.end());
	// Logs are numbered by how many servers this Bus has started, starting at 0.
	auto *p = new Process(argv, dir_.file("server-" + std::to_string(servers_.size()) + ".log"),
			      { "UBUS_SOCKET=" + socket_ });
	servers_.push_back(p);
	// Each check runs "ubus list" once per object, so publication is confirmed through the daemon
	// itself.
	if (!wait_until([&] {
		    for (auto &o : objects)
			    if (!has_object(o))
				    return false;
		    return true;
	    }))
		throw std::runtime_error("server did not publish: " + p->log());
	return p;
}

} // namespace testkit
