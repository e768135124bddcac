// The lrzsz bridge, run as the door runs it: the built zorva-lrzsz with a
// DSZ-style argument list. Stub senders record how the bridge calls them;
// one real Zmodem transfer goes from the bridge to lrzsz's receiver.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Drives the bridge as a child process and judges it by exit status, captured output and the
// command line it hands to a sender. The fixture's run() clears the last record, starts the bridge
// through spawn(), reaps it with waitFor() and only then reads the files the processes left.
// Table-driven tests feed it argument lists and compare the whole result. The last test bypasses
// run() and the stubs: it joins the bridge to a real receiver over a socket pair and compares the
// bytes that arrive. State lives in a temporary directory owned by the fixture.
extern char** environ;

namespace zorva {
namespace {

namespace fs = std::filesystem;

// The macro has to expand to a string literal, since the path is made by joining adjacent
// literals.
const std::string bridgePath = ZORVA_BUILD_DIR "/zorva-lrzsz";

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    // mkdtemp writes the name it chose over the XXXXXX, so the pattern is a mutable string and is
    // kept as the path only after success. When it throws, the destructor doesn't run, and there
    // is no directory to remove.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zorva-lrzsz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would share the directory, and the first of the two to be destroyed would remove it
    // under the other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file; callers that
// need the difference must test for existence, as run() does for the record.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An empty line is kept as an empty string, so an empty argument in a stub's record still counts
// as one. An argument holding a newline would come back as two.
std::vector<std::string> readLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The caller owns the descriptor and closes it. Close-on-exec keeps it out of the programs started
// later, except where spawn() copies it onto 0, 1 or 2. The mode 0600 matters only when the flags
// include O_CREAT.
int openOrDie(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return fd;
}

// Variables to set (a value) or remove (no value) in a child's environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Starts `argv` (argv[0] a path) in `cwd` with standard input, output and
// error on `fds`. Everything the child needs is built before the fork.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& cwd, const EnvChanges& changes,
            std::array<int, 3> fds) {
    // Inherited variables named in `changes` are left out here, whether they are to be set or
    // removed; the next loop adds back those with a value. A name therefore never appears twice
    // with an old and a new value.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The name is the text before the first '=', so a value containing '=' does not disturb
        // the match.
        if (changes.count(text.substr(0, text.find('='))) == 0) {
            env.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            env.push_back(name + "=" + *value);
        }
    }
    std::vector<const char*> args;
    std::vector<const char*> envp;
    // These arrays hold pointers into the strings of `argv` and `env`, so neither may be changed
    // between here and the exec. Both arrays end with the null pointer that execve requires.
    for (const std::string& a : argv) args.push_back(a.c_str());
    for (const std::string& e : env) envp.push_back(e.c_str());
    args.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string dir = cwd.string();

    // Between fork and exec the child makes only plain system calls. Allocating there could
    // deadlock if another thread held the heap's lock at the moment of the fork.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // _exit skips the exit handlers and the flushing of buffers copied from the test program.
        // The directory changes before the exec, so a relative argv[0] would be looked up from
        // `cwd`.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        for (int target = 0; target < 3; ++target) {
            // A copy made by dup2 does not inherit close-on-exec, so it stays open in the new
            // program while the original closes. The same descriptor may be given for several
            // targets, as the socket is in the Zmodem test.
            if (::dup2(fds[target], target) < 0) ::_exit(126);
        }
        ::execve(args[0], const_cast<char* const*>(args.data()), const_cast<char* const*>(envp.data()));
        ::_exit(127);
    }
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    // A pid means only that the fork worked. A failed chdir, dup2 or exec shows up later, as
    // status 126 or 127 from waitFor().
    return pid;
}

// The child's exit status, or 128 plus the signal that ended it.
int waitFor(pid_t pid) {
    int status = 0;
    // A signal handled by the test program can interrupt the wait without the child having ended,
    // so the call is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One run of the bridge with stub senders that record their argv.
struct BridgeRun {
    // waitFor() never returns a negative number, so -1 can't be mistaken for a child's result.
    int status = -1;
    std::string out;
    std::string err;
    std::optional<std::vector<std::string>> senderArgv;  // absent when no sender ran
};

// Stub sx, sb and sz: each writes its own name and its arguments, one a
// line, to $ZORVA_TEST_RECORD and ends with status 7, so a run shows both
// the call and that the sender's status became the bridge's.
class LrzszBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so an unbuilt bridge gives
        // this one message instead of a string of odd mismatches.
        ASSERT_EQ(::access(bridgePath.c_str(), X_OK), 0) << "build the zorva-lrzsz target: " << bridgePath;
        fs::create_directories(stubs() / "bin");
        fs::create_directories(files());
        for (const char* name : {"sx", "sb", "sz"}) {
            const fs::path stub = stubs() / "bin" / name;
            // The quoted "$@" keeps each argument whole, spaces included, and printf with a fixed
            // format writes one such as -v literally. The braces put all the output through a
            // single redirection, so a later call replaces the record rather than adding to it.
            writeFile(stub,
                      "#!/bin/sh\n"
                      "{ printf '%s\\n' \"${0##*/}\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
                      " > \"$ZORVA_TEST_RECORD\"\n"
                      "exit 7\n");
            // A file written through a stream has no execute permission, and the stub could not be
            // started without it.
            fs::permissions(stub, fs::perms::owner_all);
        }
    }

    // The record and the captured output stay here, apart from files(), which is the bridge's
    // working directory and so holds only what a test puts there or a run creates.
    fs::path stubs() const { return temp_.path() / "stubs"; }
    fs::path files() const { return temp_.path() / "files"; }

    // Runs the bridge in the files directory with the line on files there.
    BridgeRun run(const std::vector<std::string>& words, const fs::path& senderDir) {
        const fs::path record = stubs() / "record";
        const fs::path out = stubs() / "stdout";
        const fs::path err = stubs() / "stderr";
        // Tests call run() many times in one directory. A record left by the previous run would
        // make a refused command look as if it had started a sender.
        fs::remove(record);
        std::vector<std::string> argv{bridgePath};
        argv.insert(argv.end(), words.begin(), words.end());
        const int in = openOrDie("/dev/null", O_RDONLY);
        // Output goes to files, not pipes, so the child can't block on a full pipe while the test
        // is waiting for it to end.
        const int outFd = openOrDie(out, O_WRONLY | O_CREAT | O_TRUNC);
        const int errFd = openOrDie(err, O_WRONLY | O_CREAT | O_TRUNC);
        const pid_t pid = spawn(argv, files(),
                                {{"ZORVA_LRZSZ_DIR", senderDir.string()}, {"ZORVA_TEST_RECORD", record.string()}},
                                {in, outFd, errFd});
        ::close(in);
        ::close(outFd);
        ::close(errFd);
        BridgeRun result;
        result.status = waitFor(pid);
        result.out = readFile(out);
        result.err = readFile(err);
        // The record's existence is what tells "no sender ran" from a sender that ran with no
        // arguments, which would still have written its name.
        if (fs::exists(record)) {
            result.senderArgv = readLines(record);
        }
        return result;
    }

    BridgeRun run(const std::vector<std::string>& words) { return run(words, stubs() / "bin"); }

private:
    // The framework builds a new fixture for each test, so files are shared between the runs of
    // one test but not between tests.
    TempDir temp_;
};

// Brackets show where words begin and end in a failure message: "sz" and "my dog.txt" give [sz][my
// dog.txt].
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += "[" + w + "]";
    return text;
}

// "{dir}" in a file name stands for the directory the files are in.
std::string placed(std::string text, const fs::path& dir) {
    // Only the first "{dir}" is replaced, and 5 is its length. Text without it, such as "--help",
    // comes back unchanged and so stays a relative name.
    if (const auto at = text.find("{dir}"); at != std::string::npos) {
        text.replace(at, 5, dir.string());
    }
    return text;
}

// Each sender also gets -v, after its name: whole lines on standard error.
TEST_F(LrzszBridge, EveryProtocolRowRunsTheMatchingSender) {
    struct Row { std::vector<std::string> dsz; std::vector<std::string> lrzsz; };
    const Row rows[] = {
        {{"sx"}, {"sx"}},                   // Xmodem
        {{"sb", "-bck"}, {"sb", "-k"}},     // Ymodem batch
        {{"sx", "-ck"}, {"sx", "-k"}},      // True Ymodem: Xmodem-1K
        {{"sz", "-bck"}, {"sz", "-b"}},     // Zmodem
    };
    // Each row runs with and without a handshake, eight runs in all, and the expected call is the
    // same for both: neither the port, the handshake nor the p words may reach the sender.
    const std::vector<std::string> handshakes[] = {{}, {"ha", "slow"}};
    writeFile(files() / "dog.txt", "woof\r\n");
    const std::string file = (files() / "dog.txt").string();
    for (const Row& row : rows) {
        for (const auto& handshake : handshakes) {
            std::vector<std::string> words{"port", "1"};
            words.insert(words.end(), handshake.begin(), handshake.end());
            words.insert(words.end(), {"pQ0", "pB4096"});
            words.insert(words.end(), row.dsz.begin(), row.dsz.end());
            words.push_back(file);
            std::vector<std::string> expected = row.lrzsz;
            // For the row "sb -bck" the expected list grows from sb -k to sb -v -k, and then to sb
            // -v -k -- and the file. The "--" ends the options, so a file name beginning with a
            // dash is not taken for one.
            expected.insert(expected.begin() + 1, "-v");
            expected.insert(expected.end(), {"--", file});

            const BridgeRun result = run(words);
            EXPECT_EQ(result.status, 7) << joined(words);
            // This has to stop the test, since the next check dereferences the optional.
            ASSERT_TRUE(result.senderArgv) << joined(words) << "\n" << result.err;
            EXPECT_EQ(*result.senderArgv, expected) << joined(words);
            EXPECT_EQ(result.out, "") << joined(words);
            EXPECT_EQ(result.err, "") << joined(words);
        }
    }
}

// Pins down how flags combine. For sx and sb only k changes the call, whether given alone or in a
// group, while b and c vanish; sz gets -b whatever its flags. The port may be a name such as COM3,
// and the p words may be absent.
TEST_F(LrzszBridge, OtherFlagsAndWordsMapTheSameWay) {
    struct Case { std::vector<std::string> dsz; std::vector<std::string> lrzsz; };
    const Case cases[] = {
        {{"port", "2", "pQ0", "pB4096", "sx", "-k"}, {"sx", "-k"}},
        {{"port", "1", "pQ0", "pB4096", "sx", "-b", "-c"}, {"sx"}},
        {{"port", "1", "pQ0", "pB4096", "sb"}, {"sb"}},
        {{"port", "1", "pQ0", "pB4096", "sb", "-c", "-k"}, {"sb", "-k"}},
        {{"port", "1", "pQ0", "pB4096", "sz"}, {"sz", "-b"}},
        {{"port", "1", "pQ0", "pB4096", "sz", "-k"}, {"sz", "-b"}},
        {{"port", "COM3", "ha", "both", "pQ0", "pB4096", "sz", "-bck"}, {"sz", "-b"}},
        {{"port", "1", "sz", "-bck"}, {"sz", "-b"}},
    };
    writeFile(files() / "dog.txt", "woof\r\n");
    const std::string file = (files() / "dog.txt").string();
    for (const Case& c : cases) {
        std::vector<std::string> words = c.dsz;
        words.push_back(file);
        std::vector<std::string> expected = c.lrzsz;
        expected.insert(expected.begin() + 1, "-v");
        expected.insert(expected.end(), {"--", file});
        const BridgeRun result = run(words);
        EXPECT_EQ(result.status, 7) << joined(words) << "\n" << result.err;
        // A run without a sender compares as an empty list, so it fails this case and the loop
        // goes on to the next.
        EXPECT_EQ(result.senderArgv.value_or(std::vector<std::string>{}), expected) << joined(words);
    }
}

TEST_F(LrzszBridge, TheFileReachesTheSenderAsOneUntouchedArgument) {
    struct Case { std::string file; std::string passed; };
    const Case cases[] = {
        {"{dir}/my dog.txt", "{dir}/my dog.txt"},
        {"{dir}/a;b&c|d", "{dir}/a;b&c|d"},
        {"{dir}/$(touch x)`touch y`", "{dir}/$(touch x)`touch y`"},
        {"{dir}/it's \"quoted\"", "{dir}/it's \"quoted\""},
        {"{dir}/-rf", "{dir}/-rf"},
        {"-x", "-x"},
        {"--help", "--help"},
        {"-", "./-"},  // lrzsz would read its standard input for a bare "-"
    };
    for (const Case& c : cases) {
        const std::string file = placed(c.file, files());
        // Relative names are created in files() because that is where the bridge resolves them,
        // not in the test program's own directory. The file must exist, or the bridge would refuse
        // it before any sender ran.
        writeFile(file[0] == '/' ? fs::path(file) : files() / file, "woof\r\n");
        const std::vector<std::string> words{"port", "1", "pQ0", "pB4096", "sz", "-bck", file};
        const BridgeRun result = run(words);
        EXPECT_EQ(result.status, 7) << file << "\n" << result.err;
        const std::vector<std::string> expected{"sz", "-v", "-b", "--", placed(c.passed, files())};
        EXPECT_EQ(result.senderArgv.value_or(std::vector<std::string>{}), expected) << file;
    }
    // Had a shell interpreted the name with the two touch commands, they would have left x and y
    // in the bridge's working directory.
    EXPECT_FALSE(fs::exists(files() / "x"));
    EXPECT_FALSE(fs::exists(files() / "y"));
}

// Two kinds of refusal are told apart: a mistake in the words ends with 2 and shows the usage,
// while a file that can't be sent ends with 1 and does not. In both the first line names the
// problem and standard output stays empty.
TEST_F(LrzszBridge, RefusesWhatItCannotSendWithoutStartingTheSender) {
    struct Case { std::vector<std::string> words; int status; std::string problem; };
    writeFile(files() / "dog.txt", "woof\r\n");
    fs::create_directories(files() / "pets");
    const std::string file = (files() / "dog.txt").string();
    // Some rows fix which word gets the blame. In "ha slow fast" the handshake takes "slow", so
    // "fast" is the unknown one; with "now" before the file, "now" is the extra word, not the
    // file.
    const Case cases[] = {
        {{}, 2, "must begin with \"port N\""},
        {{"1", "pQ0", "pB4096", "sz", "-bck", file}, 2, "must begin with \"port N\""},
        {{"port"}, 2, "\"port\" needs the port number"},
        {{"port", "1", "ha"}, 2, "\"ha\" needs a handshake word"},
        {{"port", "1", "pQ0", "pB4096"}, 2, "no protocol given"},
        {{"port", "1", "pQ0", "pB4096", "rz", file}, 2, "unknown word \"rz\""},
        {{"port", "1", "pX9", "sz", file}, 2, "unknown word \"pX9\""},
        {{"port", "1", "ha", "slow", "fast", "sz", file}, 2, "unknown word \"fast\""},
        {{"port", "1", "pQ0", "pB4096", "sz"}, 2, "no file given after \"sz\""},
        {{"port", "1", "pQ0", "pB4096", "sb", "-bck"}, 2, "no file given after \"sb\""},
        {{"port", "1", "pQ0", "pB4096", "sz", "-bak", file}, 2, "unknown flag \"-bak\" for sz"},
        {{"port", "1", "pQ0", "pB4096", "sz", "-bck", file, file}, 2, "extra word \"" + file + "\""},
        {{"port", "1", "pQ0", "pB4096", "sz", "-bck", "now", file}, 2, "extra word \"now\""},
        {{"port", "1", "pQ0", "pB4096", "sz", "-bck", file + ".gone"}, 1, "cannot send " + file + ".gone: "},
        {{"port", "1", "pQ0", "pB4096", "sz", "-bck", (files() / "pets").string()}, 1, "is a directory"},
    };
    for (const Case& c : cases) {
        const BridgeRun result = run(c.words);
        EXPECT_EQ(result.status, c.status) << joined(c.words);
        EXPECT_FALSE(result.senderArgv) << joined(c.words);
        EXPECT_EQ(result.out, "") << joined(c.words);
        const std::string first = result.err.substr(0, result.err.find('\n'));
        // rfind limited to position 0 matches only at the start, so this is a "begins with" test.
        EXPECT_EQ(first.rfind("zorva-lrzsz: ", 0), 0U) << result.err;
        EXPECT_NE(first.find(c.problem), std::string::npos) << joined(c.words) << "\n" << result.err;
        const std::string usage = "\nusage: zorva-lrzsz port N ";
        // Comparing two booleans checks both directions: the usage must be there for status 2 and
        // must be absent for status 1. Its leading newline means it has to start a line after the
        // first.
        EXPECT_EQ(result.err.find(usage) != std::string::npos, c.status == 2) << result.err;
    }
}

// The status alone would not prove much, since spawn()'s child also ends with 127 when the bridge
// itself can't be executed. The message shows that the bridge ran and looked for sz in the
// directory it was given.
TEST_F(LrzszBridge, ASenderThatCannotBeRunEndsWith127) {
    writeFile(files() / "dog.txt", "woof\r\n");
    fs::create_directories(stubs() / "empty");
    const BridgeRun result =
        run({"port", "1", "pQ0", "pB4096", "sz", "-bck", (files() / "dog.txt").string()}, stubs() / "empty");
    EXPECT_EQ(result.status, 127);
    EXPECT_EQ(result.err.rfind("zorva-lrzsz: cannot run the sender " + (stubs() / "empty" / "sz").string(), 0), 0U)
        << result.err;
}

// The first executable `name` in PATH, or empty.
fs::path inPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH is searched as an empty one and finds nothing; building a string from the null
    // pointer would be undefined behaviour.
    std::istringstream dirs(path == nullptr ? "" : path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry in PATH means the current directory.
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

TEST_F(LrzszBridge, ZmodemTransferToRealRzIsByteIdentical) {
    const fs::path rz = inPath("rz");
    // A machine without lrzsz skips the test instead of failing it.
    if (inPath("sx").empty() || inPath("sz").empty() || rz.empty()) {
        GTEST_SKIP() << "install lrzsz (apt-get install lrzsz) to run this test";
    }
    // The fixed seed gives the same 102400 bytes in every run, so a failure can be repeated.
    // Random bytes include control characters, which Zmodem has to escape on the line.
    std::mt19937 random(20240601);
    std::string bytes(100 * 1024, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFFU);
    // The space and the subdirectory are deliberate test input: the receiver is expected to store
    // the file under its last component alone, "dog food.bin".
    const fs::path source = files() / "pets" / "dog food.bin";
    fs::create_directories(source.parent_path());
    writeFile(source, bytes);
    // rz runs in a directory of its own, so the file read back at the end can't be the source.
    const fs::path received = stubs() / "received";
    fs::create_directories(received);

    // A socket pair, as the door gives its transfer program: the bridge on
    // one end, rz on the other.
    std::array<int, 2> line{};
    // With close-on-exec neither child holds the other's end of the line by accident, which would
    // hide a hang-up from it.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line.data()), 0);
    const int bridgeErr = openOrDie(stubs() / "bridge.err", O_WRONLY | O_CREAT | O_TRUNC);
    const int rzErr = openOrDie(stubs() / "rz.err", O_WRONLY | O_CREAT | O_TRUNC);
    // Removing ZORVA_LRZSZ_DIR, should the test's own environment have it, keeps the bridge from
    // being pointed at some other sender. The socket carries both directions, so one end serves as
    // input and output.
    const pid_t bridge = spawn({bridgePath, "port", "1", "pQ0", "pB4096", "sz", "-bck", source.string()}, files(),
                               {{"ZORVA_LRZSZ_DIR", std::nullopt}}, {line[0], line[0], bridgeErr});
    const pid_t receiver = spawn({rz.string()}, received, {}, {line[1], line[1], rzErr});
    // The test's copies must be closed too. While it held an end open, a child whose partner had
    // died would wait for data instead of seeing the end of the line.
    for (int fd : {line[0], line[1], bridgeErr, rzErr}) ::close(fd);

    // A safety net only: a wedged transfer is killed rather than left to hang.
    std::thread watchdog;
    bool finished = false;
    std::mutex lock;
    std::condition_variable done;
    // The thread starts after both forks, so neither child is forked from a process with this
    // thread running. It captures the locals by reference and must be joined before they go out of
    // scope.
    watchdog = std::thread([&] {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate makes the wait proof against spurious wake-ups and against a transfer that
        // finishes before the wait begins. It returns false only when 90 seconds pass unfinished;
        // the kill then frees the waits below, and a killed child reports 137, which fails the
        // status checks.
        if (!done.wait_for(guard, std::chrono::seconds(90), [&] { return finished; })) {
            ::kill(bridge, SIGKILL);
            ::kill(receiver, SIGKILL);
        }
    });
    const int bridgeStatus = waitFor(bridge);
    const int rzStatus = waitFor(receiver);
    {
        // Setting the flag under the mutex keeps the notification from falling between the
        // watchdog's check and its sleep, which would cost the full 90 seconds.
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
    }
    done.notify_one();
    watchdog.join();

    EXPECT_EQ(bridgeStatus, 0) << readFile(stubs() / "bridge.err");
    EXPECT_EQ(rzStatus, 0) << readFile(stubs() / "rz.err");
    const std::string got = readFile(received / "dog food.bin");
    EXPECT_EQ(got.size(), bytes.size());
    // Comparing inside EXPECT_TRUE keeps 100 KB of binary data out of the failure message; the
    // size check above already tells a short file from a damaged one.
    EXPECT_TRUE(got == bytes) << "the received file differs from the one sent";
    // What the sender told on standard error came in whole lines, not the
    // progress of every block rewritten with CRs in one line that never
    // ends (which a host reading line by line gives up on).
    std::istringstream told(readFile(stubs() / "bridge.err"));
    // getline splits at newlines only, so text rewritten with CRs adds up to one long line and
    // goes over the limit.
    for (std::string said; std::getline(told, said);) {
        EXPECT_LT(said.size(), 200U) << "a line of " << said.size() << " bytes on the sender's standard error";
    }
}

}  // namespace
}  // namespace zorva
