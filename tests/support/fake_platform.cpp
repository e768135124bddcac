/*
 * Runs a scripted caller, a clock, files and a phone line in memory, so a door can be put through
 * a whole session. Time moves when the door waits: `wait` advances the clock and then calls
 * `release`, which hands over at most one script step, as unread keys, a lost carrier or a request
 * to end. The key readers and the FOSSIL calls drain those keys and do not fetch more by
 * themselves, so a door that never waits sees no new step. Calls that can be made to fail pass
 * through `fails` first, and `give` keeps the last failure for `systemErrorOf`.
 */
#include "support/fake_platform.h"

#include "full_text/xapian_index.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>

#include "failure.h"

namespace zorva::testing {

namespace {

// An open file works straight on the string in `files`: what one handle appends, another can read.
// The map keeps its elements in place when others are added, so the pointer holds until that entry
// is erased; the platform must outlive the handle.
class FakeOpenFile : public File {
public:
    FakeOpenFile(FakePlatform& fake, std::string* content, int readError, int systemError)
        : fake_(fake), content_(content), readError_(readError), systemError_(systemError),
          size_(static_cast<std::int32_t>(content->size())) {}
    int read(char* buffer, int capacity, int& count) override {
        // Cleared before the fault checks, so a failing read leaves no stale count with the
        // caller.
        count = 0;
        if (fake_.fails(FakePlatform::Call::read)) return fake_.faultCode;
        if (readError_ != 0) return fake_.give(readError_, systemError_);
        // The end of the file is a successful read of nothing: 10 bytes read with a capacity of 4
        // come as 4, 4, 2 and then 0.
        const std::size_t n = std::min(static_cast<std::size_t>(capacity), content_->size() - position_);
        content_->copy(buffer, n, position_);
        position_ += n;
        count = static_cast<int>(n);
        return 0;
    }
    int append(std::string_view bytes) override {
        if (fake_.fails(FakePlatform::Call::append)) return fake_.faultCode;
        if (fake_.appendError != 0) return fake_.give(fake_.appendError);
        if (fake_.diskRoom >= 0) {
            // Checked for the whole piece before anything is taken: with room for 10, an append of
            // 8 leaves 2, and one of 3 then fails and still leaves 2.
            if (static_cast<long>(bytes.size()) > fake_.diskRoom) return fake_.give(code::diskFull, ENOSPC);
            fake_.diskRoom -= static_cast<long>(bytes.size());
        }
        content_->append(bytes);
        return 0;
    }
    // The size is the one at opening; appends through this handle do not change it.
    std::int32_t size() const override { return size_; }

private:
    FakePlatform& fake_;
    std::string* content_;
    std::size_t position_ = 0;
    int readError_;
    int systemError_;
    std::int32_t size_;
};

}  // namespace

bool FakePlatform::fails(Call kind) {
    // Every call is counted, whatever `faultCall` says, so `faultAt` counts from the platform's
    // creation and not from when the test sets it. The match is exact: with 3, calls 1 and 2 pass,
    // the third fails and the fourth passes again.
    const int n = ++callCounts[static_cast<std::size_t>(kind)];
    if (kind != faultCall || n != faultAt) return false;
    // Set ahead of the switch, so a test can see that the fault struck even when it throws.
    faulted = true;
    switch (faultThrows) {
        case Throw::nothing: break;
        case Throw::standardException: throw std::runtime_error("the fake's fault");
        case Throw::otherException: throw 42;
    }
    give(faultCode, faultError);
    return true;
}

int FakePlatform::give(int failureCode, int systemError) {
    lastCode_ = failureCode;
    lastSystemError_ = systemError;
    return failureCode;
}

// Only the latest failure is remembered; asking about another code gives 0.
int FakePlatform::systemErrorOf(int failureCode) { return failureCode == lastCode_ ? lastSystemError_ : 0; }

// Changes ASCII letters only, whatever the locale: db/pets becomes DB\PETS. A closing backslash
// stays, so a name with it and one without are two different keys.
std::string FakePlatform::key(const std::string& dosName) {
    std::string k = dosName;
    for (char& c : k) {
        if (c == '/') c = '\\';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return k;
}

void FakePlatform::addFile(const std::string& dosName, const std::string& content, DosDate fileDate) {
    files[key(dosName)] = FakeFile{content, fileDate, 0, 0};
}

// Asking for a file that is not there creates it empty, and `findFile` will find it from then on.
std::string& FakePlatform::fileText(const std::string& dosName) { return files[key(dosName)].content; }

void FakePlatform::type(const std::string& bytes, float delay) { script_.push_back({Source::line, bytes, delay}); }
void FakePlatform::typeLocal(const std::string& bytes, float delay) {
    script_.push_back({Source::console, bytes, delay});
}
void FakePlatform::hangUp(float delay) { script_.push_back({Source::hangUp, "", delay}); }
void FakePlatform::terminate(float delay) { script_.push_back({Source::terminate, "", delay}); }

void FakePlatform::release() {
    // One unread byte on either side holds back the next step, even a hang-up.
    if (!consoleKeys_.empty() || !lineKeys_.empty()) return;
    // A negative `takenAt_` means that the delay has not begun to count; the first wait starts it.
    if (takenAt_ < 0) takenAt_ = clock;
    if (script_.empty()) {
        if (++idleWaits_ > patience) {
            ranOut = true;
            endRequested_ = true;
        }
        return;
    }
    float waited = clock - takenAt_;
    // Past midnight the difference turns negative: taken at 86399 with the clock now at 1 gives
    // -86398, and a day added makes it 2.
    if (waited < 0) waited += 86400.0F;
    const Step& step = script_.front();
    if (waited + 1e-4F < step.delay) return;
    // Runs before the bytes can be read, and for a hang-up or an end too, with no bytes. It may
    // add steps with `type`: growing a deque at its end leaves the reference `step` valid.
    if (whenTyped) whenTyped(step.bytes);
    switch (step.source) {
        case Source::console: consoleKeys_ = step.bytes; break;
        case Source::line: lineKeys_ = step.bytes; break;
        case Source::hangUp: carrier = false; break;
        case Source::terminate: endRequested_ = true; break;
    }
    script_.pop_front();
    takenAt_ = -1;
    // Patience counts waits since the last step, not those of the whole session.
    idleWaits_ = 0;
}

void FakePlatform::wait(float seconds) {
    ++waits;
    // The clock goes on by a tick, or by the wait when the door waits less;
    // a longer wait with nothing due before its end goes by in one step.
    float step = std::min(tick, seconds);
    const bool unread = !consoleKeys_.empty() || !lineKeys_.empty();
    if (unread || script_.empty()) {
        // Nothing can arrive during this wait, so all of it passes at once.
        step = std::max(step, seconds);
    } else {
        // The step's delay counts from the first wait after the last one was taken.
        if (takenAt_ < 0) takenAt_ = clock;
        float waited = clock - takenAt_;
        if (waited < 0) waited += 86400.0F;
        const float due = script_.front().delay - waited;
        // With a tick of 0.05, a wait of 60 and a step due in 5, the clock moves 5; a step due in
        // 90 lets the full 60 pass. A step already due still costs a tick.
        step = std::max(step, std::min(seconds, due));
    }
    // Rounded to hundredths so that the errors of many small float additions do not pile up, and
    // before the midnight test, so a sum rounded up to 86400 wraps as well.
    clock = std::round((clock + step) * 100.0F) / 100.0F;
    if (clock >= 86400.0F) {
        clock -= 86400.0F;
        ++days;
    }
    release();
}

std::string FakePlatform::readLocalKey(float waitSeconds) {
    // Waits once at most. If the step that falls due is for the line, the result is empty although
    // `waitSeconds` have not passed.
    if (consoleKeys_.empty() && waitSeconds > 0) wait(waitSeconds);
    if (consoleKeys_.empty()) return "";
    std::string k(1, consoleKeys_[0]);
    // An extended key arrives as its two bytes.
    if (consoleKeys_[0] == '\0' && consoleKeys_.size() > 1) k.push_back(consoleKeys_[1]);
    consoleKeys_.erase(0, k.size());
    return k;
}

void FakePlatform::moveLocalCursor(int row, int column) {
    calls.push_back("cursor " + std::to_string(row) + " " + std::to_string(column));
}

std::uint16_t FakePlatform::fossilInitialise(int port) {
    calls.push_back("initialise " + std::to_string(port));
    // A negative setting never fails and counts nothing. With 2, the first two initialisations
    // succeed and all later ones fail.
    const bool fails = initialiseFailuresAfter >= 0 && initialisations_++ >= initialiseFailuresAfter;
    return fossilPresent && !fails ? 0x1954 : 0;
}
int FakePlatform::holdNode(const std::string& dosName) {
    calls.push_back("hold " + dosName);
    const std::string name = key(dosName);
    if (const auto file = files.find(name); file != files.end() && file->second.openError != 0) {
        return file->second.openError;
    }
    // A name already in the set is taken, even if this same door put it there; nothing here lets a
    // node go.
    return nodesHeld.insert(name).second ? 0 : nodeTaken;
}
void FakePlatform::fossilDeinitialise(int port) { calls.push_back("deinitialise " + std::to_string(port)); }
std::uint16_t FakePlatform::fossilReadStatus(int) {
    // The fault lasts for one reading: `carrier` itself stays as it was.
    if (fails(Call::status)) return 0x0000;
    return carrier ? 0x0080 : 0x0000;
}
int FakePlatform::fossilPeek(int) {
    // Without the cast, a byte of 0xFF could come out as -1, which means that nothing is there.
    return lineKeys_.empty() ? -1 : static_cast<unsigned char>(lineKeys_[0]);
}
int FakePlatform::fossilReceive(int) {
    if (lineKeys_.empty()) return -1;
    const int byte = static_cast<unsigned char>(lineKeys_[0]);
    lineKeys_.erase(0, 1);
    return byte;
}
int FakePlatform::fossilTransmitBlock(int, std::string_view bytes, float waitSeconds) {
    if (fails(Call::transmit)) return 0;
    // A refusal returns at once and moves no clock.
    if (transmitRefusals > 0) {
        --transmitRefusals;
        return 0;
    }
    if (lineTakes == 0 && carrier) {
        const float before = clock;
        wait(waitSeconds);
        // Measured on the clock and not taken from `waitSeconds`, as `wait` may stop early at a
        // scripted step. A clock now behind `before` has passed midnight.
        transmitWaited += clock >= before ? clock - before : clock + 86400.0F - before;
        return 0;
    }
    // The smallest of the three limits decides: 100 bytes against a block of 64 go as 64, and the
    // door must offer the other 36 again.
    const std::size_t taken = std::min({bytes.size(), transmitBlockSize, lineTakes});
    if (lineTakes != std::string::npos) lineTakes -= taken;
    if (carrier) line.append(bytes.substr(0, taken));  // a hung-up line swallows what is sent
    return static_cast<int>(taken);
}

void FakePlatform::fossilSetDtr(int port, int state) {
    calls.push_back("dtr " + std::to_string(port) + " " + std::to_string(state));
}
void FakePlatform::fossilPurgeOutput(int port) { calls.push_back("purge output " + std::to_string(port)); }
void FakePlatform::fossilPurgeInput(int port) {
    calls.push_back("purge input " + std::to_string(port));
    // Drops what is left of the current step only; later steps still come.
    lineKeys_.clear();
}
void FakePlatform::multiLinkInterrupt(std::uint16_t& ax, std::uint16_t bx) {
    const std::string call = "multilink " + std::to_string(ax) + " " + std::to_string(bx);
    // A call equal to the last one recorded is left out, so a door idling in a loop adds one
    // entry.
    if (calls.empty() || calls.back() != call) calls.push_back(call);
    if (ax == 0x0200) wait(tick);  // MultiLink gives the time slice to the other tasks
    // `ax` carries the answer back, so the caller must load it again before the next call.
    ax = 0x1234;
}

int FakePlatform::openForReading(const std::string& dosName, std::unique_ptr<File>& file) {
    if (fails(Call::open)) return faultCode;
    auto it = files.find(key(dosName));
    if (it == files.end()) return give(code::fileNotFound);
    if (it->second.openError != 0) return give(it->second.openError, it->second.systemError);
    file = std::make_unique<FakeOpenFile>(*this, &it->second.content, it->second.readError, it->second.systemError);
    return 0;
}

int FakePlatform::openForAppending(const std::string& dosName, std::unique_ptr<File>& file) {
    if (fails(Call::open)) return faultCode;
    // A missing file is created here, while opening for reading reports it as not found.
    FakeFile& f = files[key(dosName)];
    if (f.openError != 0) return give(f.openError, f.systemError);
    file = std::make_unique<FakeOpenFile>(*this, &f.content, 0, 0);
    return 0;
}

// Looks at neither `openError` nor the counted faults: a file that cannot be opened is still
// found.
int FakePlatform::findFile(const std::string& dosName, DosDate& fileDate) {
    auto it = files.find(key(dosName));
    if (it == files.end()) return give(code::fileNotFound);
    fileDate = it->second.date;
    return 0;
}

int FakePlatform::openFullText(const std::string& dosDirectory, std::unique_ptr<FullTextIndex>& index,
                               std::string& problem) {
    // Only the asked name is put into capitals; a map key in small letters would never match.
    const auto it = fullTextIndexes.find(key(dosDirectory));
    if (it == fullTextIndexes.end()) return 53;
    return full_text::openFullTextIndex(it->second, index, problem, fullTextCountSeconds);
}

int FakePlatform::runTransfer(int port, const TransferCommand& command, float secondsAllowed, int& exitStatus) {
    // Recorded before the failures below, so a test also sees transfers that never started.
    transferAllowances.push_back(secondsAllowed);
    std::string text = "transfer " + std::to_string(port) + " " + command.program;
    for (const auto& a : command.arguments) text += " [" + a + "]";
    calls.push_back(text);
    transfers.push_back(command);
    if (fails(Call::spawn)) return faultCode;
    if (transferError != 0) return give(transferError);
    exitStatus = transferExit;
    if (transferSeconds > 0) {
        const bool outlasts = transferSeconds > secondsAllowed;
        // Allowed 60 and needing 90, the transfer moves the clock by 60; a negative allowance
        // moves it by nothing. This does not go through `wait`, so no scripted step arrives until
        // the door next waits.
        clock = std::round((clock + (outlasts ? std::max(secondsAllowed, 0.0F) : transferSeconds)) * 100.0F) / 100.0F;
        if (clock >= 86400.0F) {
            clock -= 86400.0F;
            ++days;
        }
        if (outlasts) exitStatus = 128 + 15;
    }
    if (hangUpDuringTransfer) {
        carrier = false;
        // Set last, so it replaces the status of a transfer that ran out of time.
        exitStatus = 1;  // the transfer breaks off with the line
    }
    return 0;
}

}  // namespace zorva::testing
