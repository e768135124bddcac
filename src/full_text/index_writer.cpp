#include "full_text/index_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <xapian.h>

#include "failure.h"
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

}  // namespace

struct FullTextWriter::State {
    Xapian::WritableDatabase database;
    Xapian::TermGenerator generator;
    std::vector<std::string> languages;
    std::vector<std::unique_ptr<Xapian::Stem>> stems;
    std::string finalPath;
    std::string buildPath;  // a new index is built here and renamed into place
    bool inTransaction = false;
};

FullTextWriter::FullTextWriter() = default;

FullTextWriter::~FullTextWriter() {
    if (state_ && !state_->buildPath.empty()) {
        // A new index that was never committed leaves nothing behind.
        try {
            state_->database.close();
        } catch (const Xapian::Error&) {
        }
        std::error_code ignored;
        fs::remove_all(state_->buildPath, ignored);
    }
}

int FullTextWriter::open(const std::string& hostDirectory, const std::vector<std::string>& languages,
                         std::string& problem) {
    // Xapian holds the changes of this many texts in memory before it
    // writes them out (not commits them): 10,000 by default, a quarter of a
    // gigabyte for ordinary texts, and slower than batches of 2,000.
    ::setenv("XAPIAN_FLUSH_THRESHOLD", "2000", 0);
    return engineCall(problem, [&] {
        auto state = std::make_unique<State>();
        state->finalPath = (fs::path(hostDirectory) / fullTextIndexName).string();
        state->languages = languages;
        std::error_code error;
        if (fs::exists(state->finalPath, error)) {
            state->database = Xapian::WritableDatabase(state->finalPath, Xapian::DB_OPEN);
            everyText_ = state->database.get_metadata(layoutKey) != layout ||
                         splitWords(state->database.get_metadata(languagesKey)) != languages;
            for (auto it = state->database.postlist_begin(""); it != state->database.postlist_end(""); ++it) {
                const Xapian::Document document = state->database.get_document(*it);
                const std::string data = document.get_data();
                stamps_[data.substr(0, data.find('\n'))] = document.get_value(stampSlot);
            }
            state->database.begin_transaction();
            state->inTransaction = true;
        } else {
            isNew_ = true;
            everyText_ = true;
            state->buildPath = state->finalPath + ".new-" + std::to_string(::getpid());
            fs::remove_all(state->buildPath, error);
            state->database = Xapian::WritableDatabase(state->buildPath, Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
        }
        for (const auto& language : languages) state->stems.push_back(std::make_unique<Xapian::Stem>(new NamedStem(language)));
        state->generator.set_database(state->database);
        state->generator.set_flags(Xapian::TermGenerator::FLAG_SPELLING);
        state->generator.set_stemming_strategy(Xapian::TermGenerator::STEM_NONE);
        state_ = std::move(state);
        return 0;
    });
}

int FullTextWriter::put(const FullTextText& text, std::string& problem) {
    return engineCall(problem, [&] {
        putText(text);
        return 0;
    });
}

int FullTextWriter::drop(const std::string& file, std::string& problem) {
    return engineCall(problem, [&] {
        state_->database.delete_document("Q" + file);
        return 0;
    });
}

void FullTextWriter::putText(const FullTextText& text) {
    Xapian::Document document;
    Xapian::TermGenerator& generator = state_->generator;
    generator.set_document(document);
    generator.index_text(line::searchFolded(text.title), titleWeight);
    generator.increase_termpos();
    generator.index_text(line::searchFolded(text.description), descriptionWeight);
    generator.increase_termpos();
    generator.index_text(line::searchFolded(text.body));
    // The stems of every word, weighed as the word, in each language.
    std::vector<std::pair<std::string, Xapian::termcount>> words;
    for (auto it = document.termlist_begin(); it != document.termlist_end(); ++it) {
        if (stemmable(*it)) words.emplace_back(*it, it.get_wdf());
    }
    for (const auto& stem : state_->stems) {
        for (const auto& [word, wdf] : words) document.add_term("Z" + (*stem)(word), wdf);
    }
    const std::string unique = "Q" + text.file;
    document.add_boolean_term(unique);
    document.set_data(text.file + "\n" + text.title);
    document.add_value(stampSlot, text.stamp);
    state_->database.replace_document(unique, document);
}

int FullTextWriter::commit(std::string& problem) {
    return engineCall(problem, [&] {
        Xapian::WritableDatabase& database = state_->database;
        database.set_metadata(layoutKey, layout);
        database.set_metadata(languagesKey, joinWords(state_->languages));
        if (state_->inTransaction) {
            database.commit_transaction();
            state_->inTransaction = false;
            return 0;
        }
        database.commit();
        database.close();
        if (::rename(state_->buildPath.c_str(), state_->finalPath.c_str()) != 0) {
            const int error = errno;
            problem = "cannot put the new index in place: " + std::string(std::strerror(error));
            return error == EEXIST || error == ENOTEMPTY ? code::fileAlreadyOpen : code::accessError;
        }
        state_->buildPath.clear();
        state_->database = Xapian::WritableDatabase();
        return 0;
    });
}

int FullTextWriter::textCount(long& count, std::string& problem) const {
    return engineCall(problem, [&] {
        if (state_->buildPath.empty() && !state_->inTransaction) {
            count = static_cast<long>(Xapian::Database(state_->finalPath).get_doccount());
        } else {
            count = static_cast<long>(state_->database.get_doccount());
        }
        return 0;
    });
}

}  // namespace zorva::full_text
