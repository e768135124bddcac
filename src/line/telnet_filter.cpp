#include "line/telnet_filter.h"

#include <libtelnet.h>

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

}  // namespace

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
    telnet_recv(telnet_.get(), received.data(), received.size());
    dataTo_ = nullptr;
    return data;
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
    if (!dataTo_) return;
    for (const char c : data) {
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

void TelnetFilter::onEvent(telnet_t*, telnet_event_t* event, void* self) {
    auto& filter = *static_cast<TelnetFilter*>(self);
    switch (event->type) {
        case TELNET_EV_DATA:
            filter.takeData(std::string_view(event->data.buffer, event->data.size));
            break;
        case TELNET_EV_SEND:
            filter.sendTo_->append(event->data.buffer, event->data.size);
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
        default:
            // Commands, subnegotiations and the library's warnings are no
            // data for the door.
            break;
    }
}

}  // namespace zorva::line
