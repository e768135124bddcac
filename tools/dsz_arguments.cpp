// Reading the door's DSZ-style argument list into the lrzsz sender to run.
#include <algorithm>
#include <string_view>

#include "lrzsz_bridge.h"

namespace zorva::lrzsz {
namespace {

bool isProtocolWord(std::string_view word) {
    return word == "sx" || word == "sb" || word == "sz";
}

// DSZ's quiet and buffer options, `pQn` and `pBn`: nothing to do with them
// on a Linux line, but any other word there is a mistake worth reporting.
bool isDszOption(std::string_view word) {
    if (word.size() < 3 || word[0] != 'p' || (word[1] != 'Q' && word[1] != 'B')) {
        return false;
    }
    return std::all_of(word.begin() + 2, word.end(),
                       [](char c) {
                           const auto byte = static_cast<unsigned char>(c);
                           return byte >= '0' && byte <= '9';
                       });
}

// A dash followed by one or more of the letters b, c and k.
bool isFlagWord(std::string_view word) {
    if (word.size() < 2 || word[0] != '-') {
        return false;
    }
    return word.find_first_not_of("bck", 1) == std::string_view::npos;
}

ReadOutcome refuse(std::string problem) {
    return ReadOutcome{std::nullopt, std::move(problem)};
}

std::string quoted(std::string_view word) {
    return "\"" + std::string(word) + "\"";
}

// lrzsz's options for the protocol word and the DSZ flag letters given.
std::vector<std::string> senderOptions(std::string_view protocol, bool oneK) {
    if (protocol == "sz") {
        return {"-b"};
    }
    if (oneK) {
        return {"-k"};
    }
    return {};
}

}  // namespace

ReadOutcome readDszArguments(const std::vector<std::string>& words) {
    const std::size_t count = words.size();
    std::size_t at = 0;
    if (count == 0 || words[0] != "port") {
        return refuse("the arguments must begin with \"port N\"");
    }
    if (count < 2) {
        return refuse("\"port\" needs the port number");
    }
    at = 2;  // the port number says nothing: the line is standard input and output

    while (at < count && !isProtocolWord(words[at])) {
        if (words[at] == "ha") {
            if (at + 1 >= count) {
                return refuse("\"ha\" needs a handshake word");
            }
            at += 2;  // flow control belongs to the line's terminal settings
        } else if (isDszOption(words[at])) {
            ++at;
        } else {
            return refuse("unknown word " + quoted(words[at]) + "; expected sx, sb or sz");
        }
    }
    if (at >= count) {
        return refuse("no protocol given; expected sx, sb or sz");
    }
    const std::string& protocol = words[at++];

    if (at >= count || isFlagWord(words[count - 1])) {
        return refuse("no file given after " + quoted(protocol));
    }
    bool oneK = false;
    for (; at + 1 < count; ++at) {
        const std::string& word = words[at];
        if (!isFlagWord(word)) {
            if (!word.empty() && word[0] == '-') {
                return refuse("unknown flag " + quoted(word) + " for " + protocol +
                              "; only the letters b, c and k are taken");
            }
            return refuse("extra word " + quoted(word) + " before the file; one file is sent");
        }
        oneK = oneK || word.find('k') != std::string::npos;
    }
    return ReadOutcome{SenderCommand{protocol, senderOptions(protocol, oneK), words[count - 1]}, {}};
}

}  // namespace zorva::lrzsz
