// Checking the file and handing the line over to lrzsz's sender.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lrzsz_bridge.h"

namespace zorva::lrzsz {
namespace {

// The directory named by ZORVA_LRZSZ_DIR, or empty to search PATH.
std::string senderDirectory() {
    const char* dir = std::getenv("ZORVA_LRZSZ_DIR");
    return dir == nullptr ? std::string() : std::string(dir);
}

}  // namespace

std::string checkFile(const std::string& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return "is a directory";
    }
    if (!S_ISREG(status.st_mode)) {
        return "is not a regular file";
    }
    int fd = -1;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::close(fd);
    return {};
}

std::vector<std::string> senderArguments(const SenderCommand& sender) {
    const std::string dir = senderDirectory();
    // lrzsz chooses its protocol by the name it is called under, so the
    // path under the directory keeps the program's own name at its end.
    // `-v` sets its verbosity to whole lines (what it sends, why it failed)
    // on standard error, below the progress it would otherwise rewrite
    // there with CRs for every block when its line is not a terminal: a
    // "line" that never ends, which fills a log, and which a host that
    // reads its programs' standard error line by line (websocketd) stops
    // reading, so that the sender blocks on it in mid-transfer.
    std::vector<std::string> arguments{dir.empty() ? sender.program : dir + "/" + sender.program, "-v"};
    arguments.insert(arguments.end(), sender.options.begin(), sender.options.end());
    arguments.emplace_back("--");
    arguments.push_back(sender.file == "-" ? "./-" : sender.file);
    return arguments;
}

std::string startSender(const SenderCommand& sender) {
    std::vector<std::string> arguments = senderArguments(sender);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    if (senderDirectory().empty()) {
        ::execvp(argv[0], argv.data());
    } else {
        ::execv(argv[0], argv.data());
    }
    return arguments[0] + ": " + std::strerror(errno);
}

}  // namespace zorva::lrzsz
