/*
 * Builds a full-text index in a directory from texts held in memory. Each text goes through one
 * writer: first an optional learning pass over the whole set, then a pass that may write the item
 * file and puts the text into the index, and at the end one commit. The first writer call that
 * fails is reported through Failure and ends the build with false.
 */
#include "support/full_text_corpus.h"

#include <fstream>

#include "full_text/index_writer.h"
#include "full_text/xapian_index.h"
#include "support/fixtures.h"

namespace zorva::testing {

namespace fs = std::filesystem;

std::string itemBytes(const CorpusText& text) { return "\r\n" + text.title + "\r\n" + text.body; }

bool buildFullText(const fs::path& directory, const std::vector<CorpusText>& texts,
                   const std::vector<std::string>& languages, bool writeFiles, bool served, bool learnt) {
    fs::create_directories(directory);
    full_text::FullTextWriter writer;
    std::string problem;
    full_text::BuildOptions options;
    options.served = served;
    if (writer.open(directory.string(), languages, problem, options) != 0) {
        Failure() << "the full-text index of " << directory.string() << " cannot be opened: " << problem;
        return false;
    }
    // The common words are learnt from every text (zorva-index learns them
    // from a sample of a large library).
    for (const auto& text : texts) {
        if (!learnt) break;
        if (writer.learn(0, {text.file, text.title, text.description, text.title + "\r\n" + text.body, "stamp"},
                         problem) != 0) {
            Failure() << "the text " << text.file << " cannot be learnt from: " << problem;
            return false;
        }
    }
    // A loop of its own, so that the last text has been learnt from before the first one is put.
    for (const auto& text : texts) {
        if (writeFiles) {
            std::string host = text.file;
            // SUB\A.TXT becomes SUB/A.TXT, so that parent_path() yields SUB and the folder can be
            // made.
            for (char& c : host) c = c == '\\' ? '/' : c;
            fs::create_directories((directory / host).parent_path());
            // The stream is a temporary: it closes at the end of this statement, before the text
            // is put.
            std::ofstream(directory / host, std::ios::binary) << itemBytes(text);
        }
        const std::string shown = text.title + "\r\n" + text.body;
        if (writer.put({text.file, text.title, text.description, shown, "stamp"}, problem) != 0) {
            Failure() << "the text " << text.file << " cannot be indexed: " << problem;
            return false;
        }
    }
    if (writer.commit(problem) != 0) {
        Failure() << "the full-text index of " << directory.string() << " cannot be committed: " << problem;
        return false;
    }
    return true;
}

}  // namespace zorva::testing
