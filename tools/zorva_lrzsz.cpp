#include <iostream>
#include <string>
#include <vector>

#include "lrzsz_bridge.h"

// Exit status: the sender's own once it runs; 2 for an unusable argument
// list, 1 for a file that cannot be sent, 127 when the sender cannot be run.
int main(int argc, char** argv) {
    using namespace zorva::lrzsz;
    const std::vector<std::string> words(argv + 1, argv + argc);
    const ReadOutcome outcome = readDszArguments(words);
    if (!outcome.sender) {
        std::cerr << "zorva-lrzsz: " << outcome.problem << '\n' << usageLine << '\n';
        return 2;
    }
    const SenderCommand& sender = *outcome.sender;
    if (const std::string problem = checkFile(sender.file); !problem.empty()) {
        std::cerr << "zorva-lrzsz: cannot send " << sender.file << ": " << problem << '\n';
        return 1;
    }
    const std::string failure = startSender(sender);
    std::cerr << "zorva-lrzsz: cannot run the sender " << failure << '\n';
    return 127;
}
