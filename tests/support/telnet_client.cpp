/*
 * Shuttles bytes between a telnet connection and one end of a local socket pair, on a thread of
 * its own. The constructor makes the pair and a stop pipe, then starts run(), which polls the
 * door, the pair and the pipe. Bytes from either side go through libtelnet, which calls onEvent
 * before it returns; onEvent fills the buffers and the event list in Streams. The loop then
 * flushes the buffers, and note() puts the events behind the mutex that negotiation() also takes.
 * The destructor writes to the pipe and joins the thread.
 */
#include "support/telnet_client.h"

#include <fcntl.h>
#include <libtelnet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorva::testing {

namespace {

// What the thread holds for one side before it stops reading the other.
constexpr std::size_t holdLimit = 1 << 18;

// An option without a name here is noted by its number: 31 gives "31".
std::string optionName(unsigned char option) {
    switch (option) {
        case TELNET_TELOPT_BINARY: return "BINARY";
        case TELNET_TELOPT_ECHO: return "ECHO";
        case TELNET_TELOPT_SGA: return "SGA";
        default: return std::to_string(option);
    }
}

// What a character-at-a-time client agrees to: the door's echo and SGA,
// and BINARY both ways.
const telnet_telopt_t answeringOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};
// The -1 entry ends the table, so libtelnet finds no option to accept. It still produces refusals,
// which onEvent drops for a silent client.
const telnet_telopt_t noOptions[] = {{-1, 0, 0}};

struct Streams {
    std::string toDoor;
    std::string toCaller;
    bool answering = true;
    bool sendingData = false;  // inside telnet_send: the bytes are the caller's data
    std::vector<std::string> events;
};

// Runs inside telnet_recv and telnet_send on the client's thread, so Streams needs no lock. The
// event's buffer belongs to libtelnet, hence the copies.
void onEvent(telnet_t*, telnet_event_t* event, void* context) {
    auto& streams = *static_cast<Streams*>(context);
    switch (event->type) {
        case TELNET_EV_DATA: streams.toCaller.append(event->data.buffer, event->data.size); break;
        case TELNET_EV_SEND:
            // Negotiation replies and escaped data arrive as the same event. A silent client must
            // drop the first and still pass on the second.
            if (streams.answering || streams.sendingData) streams.toDoor.append(event->data.buffer, event->data.size);
            break;
        case TELNET_EV_WILL: streams.events.push_back("WILL " + optionName(event->neg.telopt)); break;
        case TELNET_EV_WONT: streams.events.push_back("WONT " + optionName(event->neg.telopt)); break;
        case TELNET_EV_DO: streams.events.push_back("DO " + optionName(event->neg.telopt)); break;
        case TELNET_EV_DONT: streams.events.push_back("DONT " + optionName(event->neg.telopt)); break;
        default: break;
    }
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes what `fd` takes now; false when it has gone.
bool writeSome(int fd, std::string& bytes) {
    // A partial send leaves the rest at the front: of 10 bytes with 4 taken, 6 remain for the next
    // try.
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and could end the
        // test process.
        const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written > 0) {
            bytes.erase(0, static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

TelnetClient::TelnetClient(Fd toDoor, Manner manner) : door_(std::move(toDoor)) {
    int pair[2];
    int stop[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
        Failure() << "no socket pair for the telnet client: " << std::strerror(errno);
        return;
    }
    ours_.reset(pair[0]);
    callerEnd_.reset(pair[1]);
    stopRead_.reset(stop[0]);
    stopWrite_.reset(stop[1]);
    // writeSome loops until the socket refuses, so a blocking one would hold up the thread. The
    // caller's end stays blocking.
    setNonBlocking(door_.get());
    setNonBlocking(ours_.get());
    thread_ = std::thread([this, manner] { run(manner); });
}

TelnetClient::~TelnetClient() {
    // The thread was not started if the constructor failed. Otherwise poll waits without a
    // timeout, and the pipe's byte wakes it.
    if (thread_.joinable()) {
        const char stop = 's';
        if (::write(stopWrite_.get(), &stop, 1) < 0) Failure() << "cannot stop the telnet client";
        thread_.join();
    }
}

std::vector<std::string> TelnetClient::negotiation() const {
    const std::lock_guard lock(mutex_);
    return negotiation_;
}

void TelnetClient::note(std::string event) {
    const std::lock_guard lock(mutex_);
    negotiation_.push_back(std::move(event));
}

void TelnetClient::run(Manner manner) {
    Streams streams;
    streams.answering = manner == Manner::answering;
    telnet_t* telnet =
        telnet_init(streams.answering ? answeringOptions : noOptions, onEvent, 0, &streams);
    if (telnet == nullptr) {
        Failure() << "libtelnet has no memory";
        return;
    }
    bool doorGone = false;
    const auto takeEvents = [&] {
        for (auto& event : streams.events) note(std::move(event));
        streams.events.clear();
    };
    char bytes[65536];
    for (;;) {
        // A full buffer stops reading from the opposite side. The limit is tested before a read,
        // so toCaller may pass it: 262143 bytes held plus a read of 65536 makes 327679. A
        // descriptor of -1 is ignored by poll.
        pollfd watch[3] = {
            {doorGone ? -1 : door_.get(),
             static_cast<short>((streams.toCaller.size() < holdLimit ? POLLIN : 0) |
                                (streams.toDoor.empty() ? 0 : POLLOUT)),
             0},
            {ours_.get(),
             static_cast<short>((doorGone || streams.toDoor.size() >= holdLimit ? 0 : POLLIN) |
                                (streams.toCaller.empty() ? 0 : POLLOUT)),
             0},
            {stopRead_.get(), POLLIN, 0},
        };
        if (::poll(watch, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watch[2].revents != 0) break;
        if (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t count = ::read(door_.get(), bytes, sizeof bytes);
            if (count > 0) {
                telnet_recv(telnet, bytes, static_cast<std::size_t>(count));
                takeEvents();
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                // No break here: toCaller may still hold bytes the caller has to get first.
                doorGone = true;
            }
        }
        if (watch[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t count = ::read(ours_.get(), bytes, sizeof bytes);
            if (count > 0) {
                streams.sendingData = true;
                telnet_send(telnet, bytes, static_cast<std::size_t>(count));
                streams.sendingData = false;
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The caller has hung up.
                door_.reset();
                break;
            }
        }
        if (!doorGone && !writeSome(door_.get(), streams.toDoor)) doorGone = true;
        if (!writeSome(ours_.get(), streams.toCaller)) break;
        // The door has gone and the caller has all it sent: the caller's
        // stream ends.
        if (doorGone && streams.toCaller.empty()) break;
    }
    ours_.reset();
    door_.reset();
    telnet_free(telnet);
}

}  // namespace zorva::testing
