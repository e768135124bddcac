#include "line/telnet_filter.h"

#include <libtelnet.h>

#include <cstring>
#include <new>

namespace zorva::line {

namespace {

// What the door accepts when the client asks: ECHO and SGA from the door,
// SGA from the client. Everything not named, BINARY included, is refused;
// BINARY is only ever the door's own request.
const telnet_telopt_t options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// A feed's answers complete commands it was given, and at most one whose
// beginning came with the feed before.
constexpr std::size_t answerSlack = 16;
// The library's warnings of one connection told to the sysop; then one
// line that says the rest are not.
constexpr int noticesPerConnection = 4;
// The most bytes the library buffers of one subnegotiation; it takes the
// bytes after them for data.
constexpr std::size_t subnegotiationLimit = 16384;

constexpr unsigned char iac = 255, se = 240, sb = 250, will = 251, dont = 254;
// MCCP version 1 and 2 (COMPRESS, COMPRESS2), MCCP3 (client compression),
// and an option no one has, which a refused one becomes.
bool compressionOption(unsigned char option) { return option >= 85 && option <= 87; }
constexpr unsigned char refusedOption = 0xC8;

// The library's warning that a subnegotiation outgrew its buffer. Version
// 0.21 leaves the error code of its events unset (any value), so its words
// tell.
bool subnegotiationOverflow(const telnet_event_t::error_t& error) {
    return error.msg != nullptr && std::strstr(error.msg, "subnegotiation buffer size limit") != nullptr;
}

}  // namespace

std::size_t TelnetFilter::answersAtMost(std::size_t received) { return received + answerSlack; }

void TelnetFilter::Free::operator()(telnet_t* telnet) const { telnet_free(telnet); }

TelnetFilter::TelnetFilter() : telnet_(telnet_init(options, &TelnetFilter::onEvent, 0, this)) {
    if (!telnet_) throw std::bad_alloc();
}

TelnetFilter::~TelnetFilter() = default;

void TelnetFilter::open() {
    telnet_negotiate(telnet_.get(), TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_.get(), TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_.get(), TELNET_DO, TELNET_TELOPT_SGA);
}

std::string TelnetFilter::feed(std::string_view received) {
    std::string data;
    data.reserve(received.size());
    dataTo_ = &data;
    dataRoom_ = received.size();
    answerRoom_ = answersAtMost(received.size());
    const std::string plain = withoutCompression(received);
    telnet_recv(telnet_.get(), plain.data(), plain.size());
    dataTo_ = nullptr;
    return data;
}

std::string TelnetFilter::withoutCompression(std::string_view received) {
    std::string kept(received);
    for (char& c : kept) {
        const auto byte = static_cast<unsigned char>(c);
        switch (lexer_) {
            case Lexer::data:
                if (byte == iac) lexer_ = Lexer::command;
                break;
            case Lexer::command:
            afterIac:
                lexer_ = byte == sb ? Lexer::subnegotiation
                                    : byte >= will && byte <= dont ? Lexer::option : Lexer::data;
                break;
            case Lexer::option:
                lexer_ = Lexer::data;
                break;
            case Lexer::subnegotiation:
                lexer_ = Lexer::inSubnegotiation;
                subnegotiationBytes_ = 0;
                if (compressionOption(byte)) {
                    // An option the library knows nothing of: it skips the
                    // subnegotiation, and what follows is data as it came.
                    c = static_cast<char>(refusedOption);
                    tell("the caller's telnet client began compression (option " + std::to_string(byte) +
                         "), which the door never offered: refused, what follows taken as it came");
                }
                break;
            case Lexer::inSubnegotiation:
                if (byte == iac) {
                    lexer_ = Lexer::inSubnegotiationCommand;
                } else if (subnegotiationBytes_++ == subnegotiationLimit) {
                    lexer_ = Lexer::data;  // the library gives the subnegotiation up here
                }
                break;
            case Lexer::inSubnegotiationCommand:
                if (byte == iac) {
                    lexer_ = Lexer::inSubnegotiation;
                    ++subnegotiationBytes_;
                } else if (byte == se) {
                    lexer_ = Lexer::data;
                } else {
                    // The library ends the subnegotiation and reads the byte
                    // as a command after IAC.
                    goto afterIac;
                }
                break;
        }
    }
    return kept;
}

std::string TelnetFilter::encode(std::string_view data) {
    std::string out;
    out.reserve(data.size() + data.size() / 64);
    sendTo_ = &out;
    telnet_send(telnet_.get(), data.data(), data.size());
    sendTo_ = &replies_;
    return out;
}

std::string TelnetFilter::takeReplies() {
    std::string replies;
    replies.swap(replies_);
    return replies;
}

std::vector<std::string> TelnetFilter::takeNotices() {
    std::vector<std::string> notices;
    notices.swap(notices_);
    return notices;
}

void TelnetFilter::tell(std::string text) {
    if (noticesTold_ < noticesPerConnection) notices_.push_back(std::move(text));
    else if (noticesTold_ == noticesPerConnection) notices_.emplace_back("further telnet protocol errors of this caller are not told");
    else return;
    ++noticesTold_;
}

void TelnetFilter::requestBinary() {
    telnet_negotiate(telnet_.get(), TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_.get(), TELNET_DO, TELNET_TELOPT_BINARY);
}

void TelnetFilter::releaseBinary() {
    // WONT cannot be refused, so the door's side is plain at once; the
    // client's side is plain when it says WONT.
    sendingBinary_ = false;
    telnet_negotiate(telnet_.get(), TELNET_WONT, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_.get(), TELNET_DONT, TELNET_TELOPT_BINARY);
}

void TelnetFilter::takeData(std::string_view data) {
    if (!dataTo_ || skippingSubnegotiation_) return;
    for (const char c : data) {
        // Only inflated input can give more data than came; the rest of it
        // is dropped.
        if (dataRoom_ == 0) return;
        --dataRoom_;
        const auto byte = static_cast<unsigned char>(c);
        const bool behindCr = afterCr_;
        afterCr_ = false;
        if (!receivingBinary_) {
            // A client's Enter is CR LF or CR NUL; the door wants one CR.
            if (behindCr && (byte == '\n' || byte == 0)) continue;
            afterCr_ = byte == '\r';
        }
        *dataTo_ += c;
    }
}

void TelnetFilter::takeAnswer(std::string_view bytes) {
    // An answer goes whole or not at all; only inflated input asks for
    // more answers than the bound.
    if (bytes.size() > answerRoom_) return;
    answerRoom_ -= bytes.size();
    replies_.append(bytes);
}

void TelnetFilter::onEvent(telnet_t*, telnet_event_t* event, void* self) {
    auto& filter = *static_cast<TelnetFilter*>(self);
    switch (event->type) {
        case TELNET_EV_DATA:
            filter.takeData(std::string_view(event->data.buffer, event->data.size));
            break;
        case TELNET_EV_SEND:
            // During a feed what the library sends is an answer to the client.
            if (filter.dataTo_ && filter.sendTo_ == &filter.replies_) {
                filter.takeAnswer(std::string_view(event->data.buffer, event->data.size));
            } else {
                filter.sendTo_->append(event->data.buffer, event->data.size);
            }
            break;
        // The library reports each change of an option's state; only
        // BINARY changes what the filter does with the data.
        case TELNET_EV_WILL:
        case TELNET_EV_WONT:
            if (event->neg.telopt == TELNET_TELOPT_BINARY) {
                filter.receivingBinary_ = event->type == TELNET_EV_WILL;
                filter.afterCr_ = false;
            }
            break;
        case TELNET_EV_DO:
        case TELNET_EV_DONT:
            if (event->neg.telopt == TELNET_TELOPT_BINARY) filter.sendingBinary_ = event->type == TELNET_EV_DO;
            break;
        case TELNET_EV_IAC:
            if (event->iac.cmd == TELNET_SE) filter.skippingSubnegotiation_ = false;
            break;
        case TELNET_EV_SUBNEGOTIATION:
            filter.skippingSubnegotiation_ = false;
            break;
        case TELNET_EV_COMPRESS:
            if (event->compress.state != 0) {
                filter.tell("the caller's telnet client began compressed input (COMPRESS2), which a client must not "
                            "send: what it inflates to beyond what came is dropped");
            }
            break;
        case TELNET_EV_WARNING:
        case TELNET_EV_ERROR:
            if (subnegotiationOverflow(event->error)) {
                // The library gives up buffering and would pass the rest of
                // the subnegotiation on as data.
                filter.skippingSubnegotiation_ = true;
                filter.tell("the caller's telnet client sent a subnegotiation longer than 16384 bytes: it is "
                            "skipped up to its end");
            } else {
                filter.tell(std::string("the caller's telnet client: ") +
                            (event->error.msg != nullptr ? event->error.msg : "a protocol error"));
            }
            break;
        default:
            // Other commands and the subnegotiations the library reads
            // (TTYPE, ENVIRON, ZMP, MSSP) are no data for the door.
            break;
    }
}

}  // namespace zorva::line
