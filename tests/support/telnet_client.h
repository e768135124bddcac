// A telnet client in front of the caller, for a door on a telnet line.
//
// Principles of operation: the client holds the caller's end of the TCP
// connection to the door and gives the test (or the benchmark) a plain
// byte stream instead: the other end of a socket pair, which a Caller
// reads and writes as it would a raw line, and which a receiver such as
// lrzsz's rz can be handed directly. A thread of the client's own carries
// the bytes between the two through libtelnet: from the door, 0xFF 0xFF
// becomes 0xFF and the protocol's commands vanish; towards the door, every
// 0xFF is doubled. An answering client agrees, as a real one does, to the
// door's ECHO and SGA and to BINARY both ways, and refuses everything
// else; a silent one understands the protocol but answers nothing at all.
// Either end closing closes the other: the caller hanging up is a hang-up
// for the door, and the door going is the end of the caller's stream.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"

namespace zorva::testing {

class TelnetClient {
public:
    enum class Manner { answering, silent };

    // Takes `toDoor`, the caller's end of the connection.
    TelnetClient(Fd toDoor, Manner manner);
    ~TelnetClient();  // closes both ends and stops the thread
    TelnetClient(const TelnetClient&) = delete;
    TelnetClient& operator=(const TelnetClient&) = delete;

    // The plain end of the caller's stream, handed over once.
    Fd takeCallerEnd() { return std::move(callerEnd_); }

    // The options the door turned on and off in the client, in order, as
    // "WILL BINARY" (the door will send in binary mode), "DO BINARY" (the
    // client is to send in binary mode), "WONT BINARY", "DONT BINARY".
    // An option the client refuses is not noted; a silent client notes
    // nothing.
    std::vector<std::string> negotiation() const;

private:
    void run(Manner manner);
    void note(std::string event);

    Fd door_;
    Fd ours_;        // the client's end of the socket pair
    Fd callerEnd_;   // the other end, until handed over
    Fd stopRead_;    // a pipe that wakes the thread to stop
    Fd stopWrite_;
    mutable std::mutex mutex_;
    std::vector<std::string> negotiation_;
    std::thread thread_;
};

}  // namespace zorva::testing
