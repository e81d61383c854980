// SPDX-License-Identifier: MIT
// latency_proxy.cpp - a display across a slow link, for bench/remote: X clients
// connect over TCP and every chunk of bytes, in each direction, is passed on
// to the X server's unix socket (or back) a fixed delay after it was read.
//
// Usage: bench_latency_proxy PORT SOCKET DELAY_US
// Listens on 127.0.0.1:PORT (a client's DISPLAY is then 127.0.0.1:PORT-6000),
// prints "ready" once it does, and runs until it is killed. Each chunk keeps
// its own deadline, so chunks are neither reordered nor held back for later
// ones; with a delay of 0 the proxy still costs its own hop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <list>
#include <vector>

namespace {

constexpr size_t kReadSize = 64 * 1024;

int64_t Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Chunk {
    int64_t due;
    std::vector<char> bytes;
    size_t sent = 0;
};

// One direction of a connection: what was read from `from` and waits to be
// written to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool ended = false;   // `from` has reached its end or failed
    bool blocked = false; // the last write would have blocked
};

struct Link {
    Direction up;   // client to server
    Direction down; // server to client
    bool broken = false;
};

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "bench_latency_proxy: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        Fail("fcntl");
}

int ConnectServer(const char *path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        close(fd);
        return -1;
    }
    SetNonBlocking(fd);
    return fd;
}

// Reads what is there into a new chunk, due `delay` from now.
void ReadInto(Direction &d, int64_t delay) {
    Chunk chunk;
    chunk.bytes.resize(kReadSize);
    ssize_t n = read(d.from, chunk.bytes.data(), chunk.bytes.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        d.ended = true;
        return;
    }
    chunk.bytes.resize(static_cast<size_t>(n));
    chunk.due = Now() + delay;
    d.queue.push_back(std::move(chunk));
}

// Writes every chunk that is due, in order; returns false if `to` failed.
bool WriteDue(Direction &d, int64_t now) {
    d.blocked = false;
    while (!d.queue.empty() && d.queue.front().due <= now) {
        Chunk &chunk = d.queue.front();
        ssize_t n = write(d.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                d.blocked = true;
                return true;
            }
            return false;
        }
        chunk.sent += static_cast<size_t>(n);
        if (chunk.sent == chunk.bytes.size())
            d.queue.pop_front();
    }
    return true;
}

bool Finished(const Direction &d) {
    return d.ended && d.queue.empty();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_latency_proxy PORT SOCKET DELAY_US\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const char *serverPath = argv[2];
    const int64_t delay = std::atoll(argv[3]) * 1000;
    signal(SIGPIPE, SIG_IGN);
    // The kernel's default slack of 50 us would add to every short delay.
    prctl(PR_SET_TIMERSLACK, 1UL);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        Fail("socket");
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0)
        Fail("bind");
    if (listen(listener, 16) < 0)
        Fail("listen");
    SetNonBlocking(listener);
    std::printf("ready\n");
    std::fflush(stdout);

    std::list<Link> links;
    std::vector<pollfd> fds;
    std::vector<Direction *> readers;
    for (;;) {
        // What to wait for: new clients, input on every open direction, room
        // to write where a write blocked, and the earliest deadline.
        fds.clear();
        readers.clear();
        fds.push_back({listener, POLLIN, 0});
        readers.push_back(nullptr);
        int64_t now = Now();
        int64_t wake = -1;
        for (Link &link : links) {
            for (Direction *d : {&link.up, &link.down}) {
                // An ended side would report its hang-up on every call.
                fds.push_back({d->ended ? -1 : d->from, POLLIN, 0});
                readers.push_back(d);
                if (d->blocked) {
                    fds.push_back({d->to, POLLOUT, 0});
                    readers.push_back(nullptr);
                } else if (!d->queue.empty() && (wake < 0 || d->queue.front().due < wake)) {
                    wake = d->queue.front().due;
                }
            }
        }
        timespec timeout{};
        timespec *timeoutPointer = nullptr;
        if (wake >= 0) {
            int64_t wait = wake > now ? wake - now : 0;
            timeout.tv_sec = static_cast<time_t>(wait / 1000000000);
            timeout.tv_nsec = static_cast<long>(wait % 1000000000);
            timeoutPointer = &timeout;
        }
        if (ppoll(fds.data(), fds.size(), timeoutPointer, nullptr) < 0 && errno != EINTR)
            Fail("poll");

        for (size_t i = 1; i < fds.size(); ++i)
            if (readers[i] && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                ReadInto(*readers[i], delay);
        if (fds[0].revents & POLLIN) {
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                SetNonBlocking(client);
                int server = ConnectServer(serverPath);
                if (server < 0) {
                    close(client);
                } else {
                    Link &link = links.emplace_back();
                    link.up.from = link.down.to = client;
                    link.up.to = link.down.from = server;
                }
            }
        }

        now = Now();
        for (auto it = links.begin(); it != links.end();) {
            Link &link = *it;
            if (!WriteDue(link.up, now) || !WriteDue(link.down, now))
                link.broken = true;
            // A side that has ended is passed on as an end once its bytes are.
            if (link.broken || Finished(link.up) || Finished(link.down)) {
                if (!link.broken && !(Finished(link.up) && Finished(link.down))) {
                    Direction &open = Finished(link.up) ? link.down : link.up;
                    Direction &done = Finished(link.up) ? link.up : link.down;
                    if (done.to >= 0) {
                        shutdown(done.to, SHUT_WR);
                        done.to = -1;
                    }
                    if (!open.ended || !open.queue.empty()) {
                        ++it;
                        continue;
                    }
                }
                close(link.up.from);
                close(link.down.from);
                it = links.erase(it);
                continue;
            }
            ++it;
        }
    }
}
