#include "full_text/index_writer.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <xapian.h>

#include "failure.h"
#include "full_text/index_check.h"
#include "full_text/library_shards.h"
#include "full_text/near_spelling.h"
#include "full_text/word_pairs.h"
#include "full_text/xapian_glue.h"
#include "line/search_fold.h"

namespace zorva::full_text {

namespace fs = std::filesystem;

namespace {

// A word that has stems: it begins with a letter.
bool stemmable(const std::string& term) {
    const auto first = static_cast<unsigned char>(term[0]);
    return (first >= 'a' && first <= 'z') || first >= 0x80;
}

// The words a worker's stemmer has seen, with their stems' terms; cleared
// when it has seen this many.
constexpr std::size_t stemCacheSize = 50000;

// The pieces a new index is merged from are written without waiting for
// the disk at each write (fsync): they are the build's own, read by no
// door, and a build cut short leaves none of them. The merge writes the
// index as Xapian writes any.
constexpr int piecesFlags = Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS | Xapian::DB_NO_SYNC;

std::string shardName(int shard) { return "S" + std::to_string(shard + 1); }

void removeQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string systemWords(const std::string& what) { return what + ": " + std::strerror(errno); }

// Puts the new index `built` in the place of `final`. Where one is in
// place, the two are exchanged in one step and the old one removed; a file
// system without the exchange gets two renames, a moment apart.
int putInPlace(const std::string& built, const std::string& final, std::string& problem) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(final, error))) {
        if (::rename(built.c_str(), final.c_str()) == 0) return 0;
        problem = systemWords("cannot put the new index in place");
        return errno == EEXIST || errno == ENOTEMPTY ? code::fileAlreadyOpen : code::accessError;
    }
    if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, final.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            problem = systemWords("cannot put the new index in place");
            return code::accessError;
        }
        const std::string aside = built + ".old";
        if (::rename(final.c_str(), aside.c_str()) != 0) {
            problem = systemWords("cannot move the old index aside");
            return code::accessError;
        }
        if (::rename(built.c_str(), final.c_str()) != 0) {
            problem = systemWords("cannot put the new index in place");
            ::rename(aside.c_str(), final.c_str());
            return code::accessError;
        }
        removeQuietly(aside);
        return 0;
    }
    // The old index, now under the new one's name: a door that has it open
    // reads on from the files it holds.
    removeQuietly(built);
    return 0;
}

}  // namespace

struct FullTextWriter::Worker {
    std::string path;
    Xapian::WritableDatabase database;
    Xapian::TermGenerator generator;
    Xapian::TermGenerator fieldGenerator;                             // a field's words, counted
    std::vector<Xapian::Stem> stems;                                  // one for each language
    std::vector<std::unordered_map<std::string, std::string>> terms;  // the stem's term of each word, likewise
    std::size_t heldBytes = 0;
    long texts = 0;
    WordCount sample;  // the words of the texts it learnt from
};

namespace {

// A text's fields folded as the index holds them, and its words at their
// positions: the title's, the description's and the body's, each field
// apart from the others.
struct FoldedText {
    std::string title;
    std::string description;
    std::string body;
};

FoldedText indexWords(Xapian::TermGenerator& generator, Xapian::Document& document, const FullTextText& text) {
    FoldedText folded{line::searchFolded(text.title), line::searchFolded(text.description), line::searchFolded(text.body)};
    generator.set_document(document);
    generator.index_text(folded.title, titleWeight);
    generator.increase_termpos();
    generator.index_text(folded.description, descriptionWeight);
    generator.increase_termpos();
    generator.index_text(folded.body);
    return folded;
}

}  // namespace

struct FullTextWriter::State {
    std::string finalPath;  // ZORVA.FTX
    std::string buildPath;  // ZORVA.FTX.new-<pid>: the next index
    std::string workPath;   // ZORVA.FTX.new-<pid>.work: the pieces it is merged from
    int lock = -1;
    std::vector<std::string> languages;
    int shards = 1;
    bool served = false;
    std::size_t flushEach = flushBytes;
    std::vector<std::unique_ptr<Worker>> workers;
    std::once_flag settled;  // the common words were told from the workers' samples
    CommonWords common;
    std::string commonList;  // the same, as the index's metadata lists them
    std::set<std::string> dropped;
    bool done = false;

    ~State() {
        if (!done) {
            for (auto& worker : workers) {
                try {
                    worker->database.close();
                } catch (const Xapian::Error&) {
                }
            }
            removeQuietly(buildPath);
            removeQuietly(workPath);
        }
        if (lock >= 0) ::close(lock);
    }

    void setFacts(Xapian::WritableDatabase& database, bool positions) const {
        database.set_metadata(layoutKey, layout);
        database.set_metadata(languagesKey, joinWords(languages));
        database.set_metadata(positionsKey, positions ? "1" : "0");
        database.set_metadata(servedKey, served ? "1" : "");
        database.set_metadata(commonWordsKey, commonList);
    }

    // The common words of the workers' samples, told once, before the
    // first text is put.
    void settle() {
        std::call_once(settled, [this] {
            WordCount all;
            for (const auto& worker : workers) all.add(worker->sample);
            const std::vector<std::string> words = all.common();
            common = commonWords(words);
            commonList = joinWords(words);
            for (auto& worker : workers) worker->sample = WordCount();
        });
    }
};

FullTextWriter::FullTextWriter() = default;
FullTextWriter::~FullTextWriter() = default;

int FullTextWriter::workers() const { return static_cast<int>(state_->workers.size()); }
int FullTextWriter::shards() const { return state_->shards; }
bool FullTextWriter::served() const { return state_->served; }

int FullTextWriter::open(const std::string& hostDirectory, const std::vector<std::string>& languages,
                         std::string& problem, const BuildOptions& options) {
    // Xapian writes out what a database holds after this many texts; the
    // workers write theirs out by the bytes of their texts (flushBytes)
    // before, unless the texts are tiny.
    ::setenv("XAPIAN_FLUSH_THRESHOLD", "20000", 0);
    return engineCall(problem, [&] {
        auto state = std::make_unique<State>();
        state->finalPath = (fs::path(hostDirectory) / fullTextIndexName).string();
        state->languages = languages;
        state->lock = ::open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (state->lock < 0) {
            problem = systemWords("cannot open the directory");
            return code::accessError;
        }
        if (::flock(state->lock, LOCK_EX | LOCK_NB) != 0) {
            problem = errno == EWOULDBLOCK ? "another zorva-index is updating it" : systemWords("cannot lock the directory");
            return code::fileAlreadyOpen;
        }
        // What a build that was killed left: no other writer is at work.
        std::error_code error;
        const std::string leftover = std::string(fullTextIndexName) + ".new-";
        for (const auto& entry : fs::directory_iterator(hostDirectory, error)) {
            if (entry.path().filename().string().rfind(leftover, 0) == 0) removeQuietly(entry.path().string());
        }
        state->buildPath = state->finalPath + ".new-" + std::to_string(::getpid());
        state->workPath = state->buildPath + ".work";
        fs::create_directories(state->workPath);

        int shardsHeld = 0;
        // A library whose shards other machines serve is built there, each
        // shard from its part of the texts: built here, every text would be
        // in a shard of this machine and in one of theirs.
        if (const std::vector<std::string> remote = remoteShards(state->finalPath); !remote.empty()) {
            problem = "its stub names shards that other machines serve (" + joinWords(remote) +
                      "): build each shard on its machine, from the texts it serves, and list them in the stub";
            return code::accessError;
        }
        if (fs::exists(fs::symlink_status(state->finalPath, error))) {
            try {
                // Read whole: an update keeps what the index holds, which
                // must be sound.
                long texts = 0;
                const std::vector<std::string> wrong = readWholeIndex(state->finalPath, texts);
                if (!wrong.empty()) distrust_ = wrong.front();
                const Xapian::Database held(state->finalPath);
                if (distrust_.empty()) {
                    const bool servedHeld = held.get_metadata(servedKey) == "1";
                    state->served = options.served || servedHeld;
                    everyText_ = held.get_metadata(layoutKey) != layout ||
                                 splitWords(held.get_metadata(languagesKey)) != languages ||
                                 state->served != servedHeld;
                    for (auto it = held.postlist_begin(""); it != held.postlist_end(""); ++it) {
                        const Xapian::Document document = held.get_document(*it);
                        const std::string data = document.get_data();
                        stamps_[data.substr(0, data.find('\n'))] = document.get_value(stampSlot);
                    }
                }
            } catch (const Xapian::Error& failure) {
                distrust_ = wordsOf(failure);
            }
            if (distrust_.empty()) {
                shardsHeld = static_cast<int>(localDatabases(state->finalPath).size());
            } else {
                everyText_ = true;
                stamps_.clear();
            }
        } else {
            isNew_ = true;
            everyText_ = true;
        }
        state->served = state->served || options.served;
        state->shards = options.shards > 0 ? options.shards : std::max(shardsHeld, 1);
        if (state->shards != shardsHeld) everyText_ = true;

        int workers = options.workers > 0 ? options.workers
                                          : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, maxWorkers);
        // Every shard is merged from a worker's texts of its own.
        workers = std::max(workers, state->shards);
        state->flushEach = flushBytes / static_cast<std::size_t>(workers);
        for (int n = 0; n < workers; ++n) {
            auto worker = std::make_unique<Worker>();
            worker->path = (fs::path(state->workPath) / ("W" + std::to_string(n + 1))).string();
            // The term lists, a third of an index, only where a server needs them.
            worker->database =
                Xapian::WritableDatabase(worker->path, piecesFlags | (state->served ? 0 : Xapian::DB_NO_TERMLIST));
            worker->generator.set_stemming_strategy(Xapian::TermGenerator::STEM_NONE);
            worker->fieldGenerator.set_stemming_strategy(Xapian::TermGenerator::STEM_NONE);
            for (const auto& language : languages) worker->stems.push_back(indexStem(languages.size() > 1, language));
            worker->terms.resize(languages.size());
            state->workers.push_back(std::move(worker));
        }
        state_ = std::move(state);
        return 0;
    });
}

int FullTextWriter::put(int number, const FullTextText& text, std::string& problem) {
    return engineCall(problem, [&] {
        state_->settle();
        Worker& worker = *state_->workers.at(static_cast<std::size_t>(number));
        Xapian::Document document;
        const FoldedText fields = indexWords(worker.generator, document, text);
        const std::string& title = fields.title;
        const std::string& description = fields.description;
        const std::string& body = fields.body;
        addWordPairs(document, state_->common);
        // The stem term ("Z" and the stem) of a word in a language.
        const auto stemTerm = [&](std::size_t language, const std::string& word) -> const std::string& {
            auto [entry, added] = worker.terms[language].try_emplace(word);
            if (added) entry->second = "Z" + worker.stems[language](word);
            return entry->second;
        };
        // The stems of every word, weighed as the word, in each language.
        std::vector<std::pair<std::string, Xapian::termcount>> words;
        for (auto it = document.termlist_begin(); it != document.termlist_end(); ++it) {
            if (stemmable(*it)) words.emplace_back(*it, it.get_wdf());
        }
        for (std::size_t language = 0; language < worker.stems.size(); ++language) {
            if (worker.terms[language].size() > stemCacheSize) worker.terms[language].clear();
            for (const auto& [word, wdf] : words) document.add_term(stemTerm(language, word), wdf);
        }
        // A field's words under its prefix, each weighed as if the field
        // were `fieldWords` long, and their stems.
        const auto addField = [&](const std::string& folded, const std::string& prefix) {
            if (folded.empty()) return;
            Xapian::Document counted;
            worker.fieldGenerator.set_document(counted);
            worker.fieldGenerator.index_text_without_positions(folded);
            Xapian::termcount length = 0;
            for (auto it = counted.termlist_begin(); it != counted.termlist_end(); ++it) length += it.get_wdf();
            if (length == 0) return;
            const Xapian::termcount weight = std::max<Xapian::termcount>(1, (fieldWords + length / 2) / length);
            for (auto it = counted.termlist_begin(); it != counted.termlist_end(); ++it) {
                const Xapian::termcount wdf = it.get_wdf() * weight;
                document.add_term(prefix + *it, wdf);
                if (!stemmable(*it)) continue;
                for (std::size_t language = 0; language < worker.stems.size(); ++language) {
                    document.add_term("Z" + prefix + stemTerm(language, *it).substr(1), wdf);
                }
            }
        };
        addField(title, titlePrefix);
        addField(description, descriptionPrefix);
        if (const std::string language = textLanguage(body, toldLanguages()); !language.empty()) {
            document.add_boolean_term(languagePrefix + language);
        }
        document.add_boolean_term("Q" + text.file);
        document.set_data(text.file + "\n" + text.title);
        document.add_value(stampSlot, text.stamp);
        document.add_value(nameSlot, text.file);
        worker.database.add_document(document);
        ++worker.texts;
        worker.heldBytes += text.title.size() + text.description.size() + text.body.size();
        if (worker.heldBytes >= state_->flushEach) {
            worker.database.commit();
            worker.heldBytes = 0;
            // What the worker held goes back to the system, not only to
            // the heap of its thread.
            ::malloc_trim(0);
        }
        return 0;
    });
}

int FullTextWriter::learn(int number, const FullTextText& text, std::string& problem) {
    return engineCall(problem, [&] {
        Worker& worker = *state_->workers.at(static_cast<std::size_t>(number));
        Xapian::Document document;
        indexWords(worker.generator, document, text);
        worker.sample.add(document);
        return 0;
    });
}

int FullTextWriter::drop(const std::string& file, std::string& problem) {
    return engineCall(problem, [&] {
        state_->dropped.insert(file);
        return 0;
    });
}

int FullTextWriter::commit(std::string& problem) {
    return engineCall(problem, [&] {
        State& state = *state_;
        long put = 0;
        for (const auto& worker : state.workers) put += worker->texts;
        if (!everyText_ && put == 0 && state.dropped.empty()) {
            // Nothing changed: the index in place stays as it is.
            for (auto& worker : state.workers) worker->database.close();
            state.workers.clear();
            removeQuietly(state.workPath);
            state.done = true;
            return 0;
        }
        // The pieces: the workers' databases, each in the merge of one shard.
        std::vector<std::vector<std::string>> pieces(static_cast<std::size_t>(state.shards));
        for (std::size_t n = 0; n < state.workers.size(); ++n) {
            Worker& worker = *state.workers[n];
            worker.database.commit();
            state.setFacts(worker.database, worker.database.has_positions());
            worker.database.commit();
            worker.database.close();
            pieces[n % pieces.size()].push_back(worker.path);
        }

        // The merges, into the next index: the shards' side by side.
        const bool stub = state.shards > 1;
        std::vector<std::string> merged;
        fs::create_directories(state.buildPath);
        for (std::size_t shard = 0; shard < pieces.size(); ++shard) {
            merged.push_back(stub ? (fs::path(state.buildPath) / shardName(static_cast<int>(shard))).string()
                                  : state.buildPath);
        }
        std::vector<std::exception_ptr> failures(pieces.size());
        const auto merge = [&](std::size_t shard) {
            try {
                Xapian::Database sources;
                for (const auto& piece : pieces[shard]) sources.add_database(Xapian::Database(piece));
                sources.compact(merged[shard]);
            } catch (...) {
                failures[shard] = std::current_exception();
            }
        };
        {
            std::vector<std::thread> merges;
            for (std::size_t shard = 1; shard < pieces.size(); ++shard) merges.emplace_back(merge, shard);
            merge(0);
            for (auto& thread : merges) thread.join();
        }
        for (const auto& failure : failures) {
            if (failure) std::rethrow_exception(failure);
        }
        if (stub) {
            std::string stubText;
            for (std::size_t shard = 0; shard < merged.size(); ++shard) {
                stubText += "glass " + shardName(static_cast<int>(shard)) + "\n";
            }
            const std::string stubPath = (fs::path(state.buildPath) / "XAPIANDB").string();
            std::ofstream out(stubPath, std::ios::binary);
            out << stubText;
            out.close();
            if (!out) {
                problem = "cannot write " + stubPath;
                return code::accessError;
            }
        }
        removeQuietly(state.workPath);
        state.workers.clear();
        if (const int failed = putInPlace(state.buildPath, state.finalPath, problem); failed != 0) return failed;
        state.done = true;
        return 0;
    });
}

int FullTextWriter::textCount(long& count, std::string& problem) const {
    return engineCall(problem, [&] {
        count = static_cast<long>(Xapian::Database(state_->finalPath).get_doccount());
        return 0;
    });
}

}  // namespace zorva::full_text
