// velun(1) against the program: every command and every option the help page
// lists has its own paragraph in the manual page.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/help_text.hpp"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The page's source, read where the build found it.
std::vector<std::string> manualPage() {
    std::ifstream in(VELUN_MANUAL_PAGE);
    std::stringstream text;
    text << in.rdbuf();
    return linesOf(text.str());
}

// A paragraph's tag as it reads: "\-\-work\-dir" and font requests undone.
std::string plain(std::string line) {
    for (const std::string request : {".BI ", ".BR ", ".B ", ".IR ", ".I "})
        if (line.starts_with(request)) line.erase(0, request.size());
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') continue;
        if (line[i] == '\\' && i + 2 < line.size() && line[i + 1] == 'f') {
            i += 2;
            continue;
        }
        if (line[i] != '"') text += line[i];
    }
    return text;
}

// The tags of the .TP paragraphs under `section`.
std::vector<std::string> paragraphTags(const std::vector<std::string>& page, const std::string& section) {
    std::vector<std::string> tags;
    bool inside = false;
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i].starts_with(".SH ")) inside = page[i] == ".SH " + section;
        if (inside && page[i] == ".TP" && i + 1 < page.size()) tags.push_back(plain(page[i + 1]));
    }
    return tags;
}

bool tagged(const std::vector<std::string>& tags, const std::string& word) {
    for (const std::string& tag : tags) {
        std::istringstream words(tag);
        for (std::string each; words >> each;)
            if (each == word || each == word + ",") return true;
    }
    return false;
}

TEST(ManualPage, EveryCommandHasItsParagraph) {
    const auto tags = paragraphTags(manualPage(), "COMMANDS");
    ASSERT_FALSE(tags.empty()) << "no COMMANDS paragraphs in " << VELUN_MANUAL_PAGE;
    for (const std::string& command : cli::kCommands) EXPECT_TRUE(tagged(tags, command)) << command;
}

// Each option of the help page opens a paragraph of its own: one written
// without its .TP runs on inside the paragraph before it.
TEST(ManualPage, EveryOptionHasAParagraphOfItsOwn) {
    const auto tags = paragraphTags(manualPage(), "OPTIONS");
    const auto help = linesOf(cli::helpText());
    bool options = false;
    for (const std::string& line : help) {
        if (!line.empty() && line.front() != ' ') options = line == "OPTIONS";
        if (!options || !line.starts_with("    -")) continue;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            if (word.back() == ',') word.pop_back();
            if (word.starts_with('-'))
                EXPECT_TRUE(tagged(tags, word)) << word << " has no paragraph of its own";
        }
    }
}

}  // namespace
