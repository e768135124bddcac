// zorva-index --full-text: the full-text index of a database, built or
// brought up to date from the texts in its directory.
//
// The texts are found as for the classic index (the same files, the same
// titles from the description files or the heading line); each text's
// stamp (size, time of change, title and description) tells whether the
// index holds it as it is now. Texts new or changed are indexed, texts gone
// are dropped, all in one update that the doors see at once when it is
// committed. The languages whose stems the index holds are those of the
// installation's language files (their STEMMER, or the language's own name).
// The texts are read and indexed by as many threads as the writer has
// workers (index_writer.h), each into a database of its own.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "door.h"
#include "full_text_languages.h"
#include "line/utf8_text.h"
#include "full_text/index_writer.h"
#include "full_text/word_pairs.h"
#include "full_text/xapian_index.h"
#include "tool_support.h"
#include "zorva_index.h"

namespace zorva::tools {

namespace fs = std::filesystem;

namespace {

// The most of one text that goes into the index: Xapian holds about 16
// bytes for each byte of a text until it writes the text out, and the
// writer's workers each hold one at least.
constexpr std::size_t textBytesLimit = 2 * 1024 * 1024;

// The stemmers of the installation's languages, in the order of ZORVA.CFG.
std::vector<std::string> installationLanguages(const std::string& shown, const fs::path& database) {
    std::vector<std::string> languages;
    fs::path installation;
    if (findInstallation(shown, database, installation)) {
        const fs::path saved = fs::current_path();
        fs::current_path(installation);
        for (const auto& language : installationStemmers()) {
            if (!language.stemmer.empty() &&
                std::find(languages.begin(), languages.end(), language.stemmer) == languages.end()) {
                languages.push_back(language.stemmer);
            }
        }
        fs::current_path(saved);
    }
    if (languages.empty()) languages.push_back("english");
    return languages;
}

// The words of an item's description beyond its title.
std::string descriptionOf(const Item& item) {
    return item.described.size() > item.title.size() ? item.described.substr(item.title.size()) : "";
}

std::string stampOf(const Item& item, const std::string& description) {
    struct stat status {};
    if (::stat(item.path.c_str(), &status) != 0) return "";
    return std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec) + "\n" + item.title + "\n" + description;
}

bool readText(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.clear();
    char buffer[65536];
    while (bytes.size() < textBytesLimit &&
           in.read(buffer, static_cast<std::streamsize>(std::min(sizeof buffer, textBytesLimit - bytes.size()))).gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad();
}

// Progress of a long run on the sysop's terminal: texts done, texts per
// second, time left; a line redrawn in place at most twice a second.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1 && total >= 200) {}
    void done(std::size_t count) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(500) && count < total_) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(count) / seconds : 0;
        const long left = rate > 0 ? static_cast<long>(static_cast<double>(total_ - count) / rate + 0.5) : 0;
        std::fprintf(stderr, "\r  %zu of %zu texts, %.0f a second, %ld:%02ld left  ", count, total_, rate, left / 60,
                     left % 60);
        std::fflush(stderr);
        drawn_ = true;
    }
    ~Progress() {
        if (drawn_) std::fprintf(stderr, "\r%60s\r", "");
    }

private:
    std::size_t total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int indexFullText(const fs::path& database, const std::string& shown, bool dryRun, bool verbose, int shards,
                  bool served) {
    const std::vector<std::string> languages = installationLanguages(shown, database);
    Notes notes;
    std::size_t texts = 0;
    std::vector<Item> items = findItems(database, std::numeric_limits<std::size_t>::max(), texts, notes, false);
    const std::string indexShown = (fs::path(shown) / fullTextIndexName).string();

    full_text::FullTextWriter writer;
    std::string problem;
    full_text::BuildOptions options;
    options.shards = shards;
    options.served = served;
    if (const int code = writer.open(database.string(), languages, problem, options); code != 0) {
        std::cerr << "zorva-index: " << indexShown << ": " << problem << " (error " << code << "); nothing written\n";
        return 1;
    }
    if (!writer.distrust().empty()) {
        std::cout << indexShown << " cannot be trusted: " << writer.distrust() << "; it is built anew\n";
    }
    const std::map<std::string, std::string>& stamps = writer.stamps();

    // What is to be done: texts to index (new, changed, or unchanged in an
    // update that changes anything), and texts gone.
    struct Work {
        const Item* item;
        std::string stamp;
        bool added;
        bool unchanged = false;
        enum class Outcome { pending, indexed, unreadable, binary } outcome = Outcome::pending;
        double megabytes = 0;
    };
    std::vector<Work> work;
    // The names of the texts in the index, in order (as the items are).
    std::vector<std::string_view> present;
    std::size_t unchanged = 0;
    for (auto& item : items) {
        if (item.name.size() > full_text::fullTextNameLimit) {
            notes.push_back({NoteKind::leftOut, item.name,
                             "a name longer than " + std::to_string(full_text::fullTextNameLimit) + " bytes"});
            continue;
        }
        present.push_back(item.name);
        const std::string stamp = stampOf(item, descriptionOf(item));
        const auto known = stamps.find(item.name);
        const bool same = !writer.needsEveryText() && known != stamps.end() && known->second == stamp;
        if (same) ++unchanged;
        work.push_back({&item, stamp, known == stamps.end(), same});
        if (!same) noteText(item, notes);
    }
    printNotes(notes, verbose, std::cout);
    notes.clear();
    notes.shrink_to_fit();
    // What the walk held and let go of goes back to the system before the
    // workers begin, each with a heap of its own.
    ::malloc_trim(0);
    if (present.empty() && writer.isNew()) {
        std::cerr << "zorva-index: " << shown << " holds no text files; nothing written\n";
        return 1;
    }
    std::vector<std::string> gone;
    for (const auto& [file, stamp] : stamps) {
        if (!std::binary_search(present.begin(), present.end(), std::string_view(file))) gone.push_back(file);
    }
    // An update that changes nothing writes nothing; one that changes
    // anything builds the whole next index (index_writer.h).
    if (work.size() == unchanged && gone.empty() && !writer.needsEveryText()) work.clear();

    // The texts are read and indexed by the writer's workers at once, each
    // taking the next text to do.
    const auto started = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> failed{false};
    std::mutex failure;
    std::string failedText;
    int failedCode = 0;
    // A job's text as the index takes it, read from its file; the bytes
    // read are added to `megabytes`.
    const auto textOf = [&](const Work& job, full_text::FullTextText& text, double& megabytes) {
        const Item& item = *job.item;
        std::string bytes;
        if (!readText(item.path, bytes)) return Work::Outcome::unreadable;
        if (bytes.find('\0') != std::string::npos) return Work::Outcome::binary;
        megabytes = static_cast<double>(bytes.size()) / 1e6;
        bool utf8 = false;
        int utf8Lines = 0;
        text = {item.name, item.title, descriptionOf(item), shownPart(doorBytes(std::move(bytes), false, utf8, utf8Lines)),
                job.stamp};
        return Work::Outcome::indexed;
    };
    const auto fail = [&](const Work& job, int code, const std::string& said) {
        const std::lock_guard<std::mutex> hold(failure);
        if (!failed.exchange(true)) {
            failedText = job.item->name + ": " + said;
            failedCode = code;
        }
    };
    // First a sample of the texts, evenly drawn, from which the writer
    // learns the words common enough to keep in pairs (word_pairs.h).
    if (!dryRun && work.size() >= full_text::commonSampleLeast) {
        const std::size_t step = std::max<std::size_t>(1, work.size() / full_text::commonSample);
        std::atomic<std::size_t> drawn{0};
        auto learn = [&](int worker) {
            std::string said;
            full_text::FullTextText text;
            double megabytes = 0;
            for (std::size_t n; !failed && (n = step * drawn++) < work.size();) {
                if (textOf(work[n], text, megabytes) != Work::Outcome::indexed) continue;
                if (const int code = writer.learn(worker, text, said); code != 0) return fail(work[n], code, said);
            }
        };
        std::vector<std::thread> learners;
        for (int worker = 1; worker < writer.workers(); ++worker) learners.emplace_back(learn, worker);
        learn(0);
        for (auto& thread : learners) thread.join();
    }
    auto index = [&](int worker) {
        std::string said;
        full_text::FullTextText text;
        for (std::size_t n; !failed && (n = next++) < work.size();) {
            Work& job = work[n];
            job.outcome = textOf(job, text, job.megabytes);
            if (job.outcome == Work::Outcome::indexed && !dryRun) {
                if (const int code = writer.put(worker, text, said); code != 0) return fail(job, code, said);
            }
            ++done;
        }
    };
    {
        Progress progress(work.size());
        std::vector<std::thread> workers;
        for (int worker = 1; worker < writer.workers(); ++worker) workers.emplace_back(index, worker);
        std::thread first(index, 0);
        while (done < work.size() && !failed) {
            progress.done(done);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        first.join();
        for (auto& thread : workers) thread.join();
        if (!failed) progress.done(done);
    }
    if (failed) {
        std::cerr << "zorva-index: " << failedText << " (error " << failedCode << "); nothing written\n";
        return 1;
    }
    std::size_t added = 0;
    std::size_t changed = 0;
    std::size_t binary = 0;
    double megabytes = 0;
    for (const auto& job : work) {
        megabytes += job.megabytes;
        switch (job.outcome) {
            case Work::Outcome::indexed:
                if (!job.unchanged) ++(job.added ? added : changed);
                break;
            case Work::Outcome::binary: ++binary; break;
            case Work::Outcome::unreadable: std::cout << "left out " << job.item->name << ": it cannot be read\n"; break;
            case Work::Outcome::pending: break;
        }
    }
    for (const auto& file : gone) {
        std::cout << "dropped " << file << ": the file is gone\n";
        if (!dryRun) {
            if (const int code = writer.drop(file, problem); code != 0) {
                std::cerr << "zorva-index: " << file << ": " << problem << " (error " << code << "); nothing written\n";
                return 1;
            }
        }
    }
    if (!dryRun) {
        if (const int code = writer.commit(problem); code != 0) {
            std::cerr << "zorva-index: " << indexShown << ": " << problem << " (error " << code << "); nothing written\n";
            return 1;
        }
    }
    long textsIndexed = static_cast<long>(present.size());
    if (!dryRun) {
        if (const int code = writer.textCount(textsIndexed, problem); code != 0) {
            std::cerr << "zorva-index: " << indexShown << ": written, but its texts cannot be counted: " << problem
                      << " (error " << code << "); run zorva-check on the installation\n";
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string stemmers;
    for (const auto& language : languages) stemmers += (stemmers.empty() ? "" : ", ") + language;
    std::cout << indexShown << ": " << textsIndexed << " texts (" << unchanged << " unchanged, " << added << " new, "
              << changed << " changed, " << gone.size() << " dropped"
              << (binary > 0 ? ", " + std::to_string(binary) + " binary left out" : "") << "); stems: " << stemmers
              << (writer.shards() > 1 ? "; " + std::to_string(writer.shards()) + " shards" : "")
              << (writer.served() ? "; served" : "")
              << (dryRun ? "; nothing written (dry run)" : "") << "\n";
    if (added + changed > 0 && seconds > 1) {
        std::printf("  %.1f MB of text in %.1f s\n", megabytes, seconds);
    }
    return 0;
}

}  // namespace zorva::tools
