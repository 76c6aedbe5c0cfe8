// Cutting one command's page out of the help page: its sections are lists of
// entries, each a line indented by four blanks followed by lines indented further.
#include "cli/command_help.hpp"

#include <algorithm>
#include <vector>

#include "cli/help_text.hpp"

namespace cli {

namespace {

using Entry = std::vector<std::string_view>;

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

bool startsEntry(std::string_view line) {
    return line.starts_with("    ") && line.size() > 4 && line[4] != ' ';
}

// The entries of the section under `heading` (a line of its own at the margin).
std::vector<Entry> sectionEntries(const std::vector<std::string_view>& lines, std::string_view heading) {
    std::vector<Entry> entries;
    auto line = std::find(lines.begin(), lines.end(), heading);
    if (line == lines.end()) return entries;
    for (++line; line != lines.end() && (line->empty() || line->front() == ' '); ++line) {
        if (startsEntry(*line))
            entries.push_back({*line});
        else if (!line->empty() && !entries.empty())
            entries.back().push_back(*line);
    }
    return entries;
}

// "status" of "    status    Print..." and "update" of "    update --check".
std::string_view entryName(const Entry& entry) {
    std::string_view first = entry.front().substr(4);
    return first.substr(0, first.find(' '));
}

// "update --check" of "    update --check", "status" of "    status    Print ...".
std::string_view entrySynopsis(const Entry& entry) {
    std::string_view first = entry.front().substr(4);
    const size_t space = first.find(' ');
    if (space == std::string_view::npos || first.substr(space).starts_with("  "))
        return first.substr(0, space);
    return first;
}

bool isWord(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= 'a' && c <= 'z'; });
}

// Whether an option's entry applies to `command`: its text's "With install,
// start and update:" clauses name the commands it belongs to; one without
// such a clause belongs to every command.
bool optionApplies(const Entry& entry, std::string_view command) {
    std::string text;
    for (size_t i = 1; i < entry.size(); ++i) {
        std::string_view line = entry[i];
        text += ' ';
        text += line.substr(line.find_first_not_of(' '));
    }
    bool restricted = false;
    for (size_t with = text.find(" With "); with != std::string::npos; with = text.find(" With ", with + 1)) {
        const size_t begin = with + 6;
        const size_t colon = text.find(':', begin);
        if (colon == std::string::npos) break;
        std::string list = text.substr(begin, colon - begin);
        std::ranges::replace(list, ',', ' ');
        std::vector<std::string_view> words;
        bool onlyWords = true;
        for (std::string_view rest = list; !rest.empty();) {
            const size_t space = rest.find(' ');
            std::string_view word = rest.substr(0, space);
            rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
            if (word.empty() || word == "and") continue;
            onlyWords = onlyWords && isWord(word);
            words.push_back(word);
        }
        if (!onlyWords || words.empty()) continue;
        restricted = true;
        if (std::ranges::find(words, command) != words.end()) return true;
    }
    return !restricted;
}

void append(std::string& page, const Entry& entry) {
    for (std::string_view line : entry) {
        page += line;
        page += '\n';
    }
}

}  // namespace

std::optional<std::string> commandHelpText(std::string_view command) {
    const std::string whole = helpText();
    const std::vector<std::string_view> lines = linesOf(whole);
    std::vector<Entry> entries;
    for (Entry& entry : sectionEntries(lines, "COMMANDS"))
        if (entryName(entry) == command) entries.push_back(std::move(entry));
    if (entries.empty()) return std::nullopt;

    std::string page = "SYNOPSIS\n";
    for (const Entry& entry : entries)
        page += "    velun [OPTIONS] " + std::string(entrySynopsis(entry)) + "\n";
    page += "\nCOMMAND\n";
    for (const Entry& entry : entries) append(page, entry);
    page += "\nOPTIONS\n";
    for (const Entry& option : sectionEntries(lines, "OPTIONS"))
        if (optionApplies(option, command)) append(page, option);
    page +=
        "\nSEE ALSO\n"
        "    velun --help: every command, the environment, the files and the exit statuses.\n";
    return page;
}

}  // namespace cli
