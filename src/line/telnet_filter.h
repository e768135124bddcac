// The telnet protocol on a line, between the socket and the door.
//
// Principles of operation: libtelnet parses what the caller's client sends
// and keeps the RFC 1143 ("Q method") state of every option, so that no
// negotiation ever loops. The filter offers what a character-at-a-time door
// needs, WILL ECHO, WILL SGA and DO SGA, and never waits for answers: a
// client that negotiates nothing works as well. Whatever the client asks
// for beyond that is refused, except BINARY when the door itself asked for
// it around a transfer. `feed` gives the door only data: IAC IAC becomes
// the byte 0xFF, subnegotiations are skipped whole, other commands (NOP,
// AYT, BRK, GA ...) vanish, and outside binary mode CR LF and CR NUL arrive
// as CR. The answers the protocol needs collect in a queue that the owner
// sends before its next data (`takeReplies`). `encode` doubles every 0xFF
// of the door's or the transfer program's bytes and changes nothing else:
// the door sends its own CR LF. One filter serves a whole session, the
// door and the transfer program alike, so that the option states hold
// across both. Pure code: no system calls, no clock.
//
// Bounds: the library buffers a subnegotiation up to 16 KiB; past that the
// filter skips the rest of it up to its IAC SE, so no subnegotiation of any
// length reaches the door. A feed gives at most as many bytes of data and
// of answers as it was given. Compression (MCCP's COMPRESS and COMPRESS2,
// and MCCP3's client compression) is never offered, and a client's
// subnegotiation that would start it is made one of an option no one has
// before the library sees it: the library would inflate whatever followed
// (it takes COMPRESS2 from either side), a core's worth of work for a few
// bytes a second; now what follows is data as it came. The
// library's warnings and errors (a protocol error of the client, a
// subnegotiation too long) become notices for the sysop, a few per
// connection.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace zorva::line {

class TelnetFilter {
public:
    TelnetFilter();  // throws std::bad_alloc when libtelnet has no memory
    ~TelnetFilter();
    TelnetFilter(const TelnetFilter&) = delete;
    TelnetFilter& operator=(const TelnetFilter&) = delete;

    // Queues the opening offers: IAC WILL ECHO, IAC WILL SGA, IAC DO SGA.
    void open();
    // The data in bytes received from the caller; negotiation answers go
    // to the reply queue.
    std::string feed(std::string_view received);
    // Bytes for the caller, with every 0xFF doubled.
    std::string encode(std::string_view data);
    // What the protocol has to send: the opening, answers, BINARY requests.
    std::string takeReplies();
    // The most bytes of answers a feed of `received` bytes queues.
    static std::size_t answersAtMost(std::size_t received);
    // The notices for the sysop since the last call (see above).
    std::vector<std::string> takeNotices();

    // Before a transfer: asks for BINARY both ways (IAC WILL BINARY,
    // IAC DO BINARY). The transfer works without it as well: 0xFF is
    // doubled either way.
    void requestBinary();
    // After a transfer: puts BINARY back (IAC WONT BINARY, IAC DONT BINARY).
    void releaseBinary();
    // The client sends in binary mode: CR is data like any other byte.
    bool receivingBinary() const { return receivingBinary_; }
    // The client has agreed that the door sends in binary mode.
    bool sendingBinary() const { return sendingBinary_; }

private:
    // The received bytes, a subnegotiation that would begin compression
    // made one of another option; the protocol followed as the library
    // follows it (lexer_), across feeds.
    std::string withoutCompression(std::string_view received);
    static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void takeData(std::string_view data);
    void takeAnswer(std::string_view bytes);
    void tell(std::string text);

    struct Free {
        void operator()(telnet_t* telnet) const;
    };
    std::unique_ptr<telnet_t, Free> telnet_;
    std::string replies_;
    std::string* sendTo_ = &replies_;  // where the library's output goes
    std::string* dataTo_ = nullptr;    // where received data goes during a feed
    bool afterCr_ = false;             // the last data byte was a CR
    // A subnegotiation outgrew the library's buffer: what follows, up to its
    // IAC SE, is the rest of it.
    bool skippingSubnegotiation_ = false;
    // During a feed: how many bytes of data and of answers it may still give.
    std::size_t dataRoom_ = 0;
    std::size_t answerRoom_ = 0;
    std::vector<std::string> notices_;
    int noticesTold_ = 0;
    enum class Lexer { data, command, option, subnegotiation, inSubnegotiation, inSubnegotiationCommand };
    Lexer lexer_ = Lexer::data;
    std::size_t subnegotiationBytes_ = 0;  // of the one under way, as the library buffers them
    bool receivingBinary_ = false;
    bool sendingBinary_ = false;
};

}  // namespace zorva::line
