/*
 * Serves a loopback TCP port whose kernel-chosen number port() reports, from a background thread
 * that misbehaves according to one Fault. The constructor readies the listening socket and a wake
 * pipe before it starts the thread. The destructor writes to the pipe, joins the thread, and only
 * then closes the descriptors the thread polls. accepted_ is the only state that other threads
 * read.
 */
#include "faulty_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace soak {

const char *fault_name(Fault f)
{
	switch (f) {
	case Fault::silent:
		return "silent";
	case Fault::garbage:
		return "garbage";
	case Fault::dropped:
		return "dropped";
	}
	return "?";
}

FaultyPeer::FaultyPeer(Fault fault) : fault_(fault)
{
	listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in sa{};
	socklen_t len = sizeof(sa);
	sa.sin_family = AF_INET;
	sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// sa still has port 0, so bind lets the kernel pick a free port, and getsockname then reads
	// that choice back into sa.
	if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) ||
	    listen(listen_fd_, 16) || getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&sa), &len) ||
	    pipe2(wake_, O_CLOEXEC))
		throw std::runtime_error("faulty peer: no listening socket");
	port_ = ntohs(sa.sin_port);
	thread_ = std::thread([this] { serve(); });
}

FaultyPeer::~FaultyPeer()
{
	if (write(wake_[1], "x", 1) != 1) {
		// the thread then ends at its next poll time-out
	}
	thread_.join();
	close(wake_[0]);
	close(wake_[1]);
	close(listen_fd_);
}

void FaultyPeer::serve()
{
	std::mt19937 rng{ std::random_device{}() };
	std::vector<int> conns;
	auto garbage = [&](int fd) {
		unsigned char buf[64];
		for (auto &b : buf)
			b = static_cast<unsigned char>(rng());
		if (send(fd, buf, sizeof(buf), MSG_NOSIGNAL) < 0) {
			// the peer went away: its close is seen at the next read
		}
	};

	for (;;) {
		// The set is rebuilt every round: slot 0 is the wake pipe, slot 1 the listener, and slots
		// 2 on are the open connections in conns order.
		std::vector<pollfd> fds = { { wake_[0], POLLIN, 0 }, { listen_fd_, POLLIN, 0 } };
		for (int c : conns)
			fds.push_back({ c, POLLIN, 0 });
		if (poll(fds.data(), fds.size(), 1000) < 0)
			continue;
		if (fds[0].revents)
			break;
		if (fds[1].revents & POLLIN) {
			int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
			if (c >= 0) {
				accepted_++;
				if (fault_ == Fault::dropped) {
					close(c);
				} else {
					if (fault_ == Fault::garbage)
						garbage(c);
					conns.push_back(c);
				}
			}
		}
		std::vector<int> open;
		for (size_t i = 2; i < fds.size(); i++) {
			int c = fds[i].fd;
			if (fds[i].revents) {
				char buf[4096];
				// End of stream or a read error closes the connection and leaves it out of open,
				// so it is not polled again.
				if (read(c, buf, sizeof(buf)) <= 0) {
					close(c);
					continue;
				}
				if (fault_ == Fault::garbage)
					garbage(c);
			}
			open.push_back(c);
		}
		conns = open;
	}
	for (int c : conns)
		close(c);
}

} // namespace soak
