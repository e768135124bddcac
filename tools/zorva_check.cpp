// zorva-check [--fix] [DIR]: every mistake of a ZORVA installation at once.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/host_files.h"
#include "tool_support.h"
#include "zorva_check.h"

namespace {

// Turns the command line into one run of InstallationCheck and the outcome into an exit status.
// main reads the options, makes DIR the current directory so that ZORVA.CFG can be opened by its
// bare name, and settles that it is a regular file before a check is built. Then run collects the
// findings, print writes them, and the count of errors decides between 0 and 1. Wrong arguments, a
// DIR that cannot be entered and a report that cannot be written end with 2.
void usage(std::ostream& out) {
    out << "Usage: zorva-check [--fix] [DIR]\n"
           "Checks the ZORVA installation in DIR (the current directory without it):\n"
           "ZORVA.CFG, the language files, the logo and help files, every database's\n"
           "ZORVA.IDX and the item files it names. Each problem is one line,\n"
           "FILE:LINE: error|warning|note: what is wrong \u2014 what to do, errors first.\n"
           "  --fix  repair what needs no guessing (UTF-8 texts, and the lines in UTF-8\n"
           "         of CP437 ones, to CP437; empty lines at the end of an index), each\n"
           "         file written anew and renamed into place, keeping its owner, group\n"
           "         and mode; line ends stay as they are\n"
           "Exit status: 0 without errors, 1 with errors, 2 when DIR is no installation\n"
           "or the report could not be written.\n";
}

}  // namespace

int main(int argc, char** argv) {
    bool fixing = false;
    std::string directory;
    for (int n = 1; n < argc; ++n) {
        const std::string argument = argv[n];
        if (argument == "--fix") {
            fixing = true;
        } else if (argument == "--help" || argument == "-h") {
            usage(std::cout);
            return 0;
        } else if (!argument.empty() && argument[0] == '-') {
            std::cerr << "zorva-check: unknown option " << argument << "\n";
            usage(std::cerr);
            return 2;
        } else if (directory.empty()) {
            // An empty argument also lands here and leaves the directory empty, so it counts as
            // not given. A second name after a real one falls to the branch below.
            directory = argument;
        } else {
            usage(std::cerr);
            return 2;
        }
    }
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
        std::cerr << "zorva-check: " << directory << ": " << std::strerror(errno) << "\n";
        return 2;
    }
    zorva::DosDate date;
    // notAFile is empty for a regular file and for nothing at all, so the search below still has
    // to tell those two apart.
    if (const std::string there = zorva::tools::InstallationCheck::notAFile("ZORVA.CFG"); !there.empty()) {
        std::cerr << "zorva-check: " << (directory.empty() ? "." : directory) << ": ZORVA.CFG is " << there
                  << ", so the door cannot start here \u2014 put the installation's configuration file in its place\n";
        return 2;
    }
    if (zorva::host::findRegularFile("ZORVA.CFG", date) != 0) {
        std::cerr << "zorva-check: " << (directory.empty() ? "." : directory)
                  << ": no ZORVA.CFG here, so this is no ZORVA installation \u2014 name the directory that holds "
                     "ZORVA.CFG\n";
        return 2;
    }
    zorva::tools::InstallationCheck check(fixing, std::cout);
    check.run();
    check.print(std::cout);
    // Tested before the errors are counted, so a lost report gives 2 even when nothing was wrong.
    if (!zorva::tools::standardOutputWritten("zorva-check")) return 2;
    return check.count(zorva::tools::Severity::error) == 0 ? 0 : 1;
}
