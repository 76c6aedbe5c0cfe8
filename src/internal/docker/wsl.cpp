// The three forms in which a command line reaches a WSL distribution: as plain
// words (no shell needed), through bash, and through sh for distributions without bash.
#include "internal/docker/wsl.hpp"

#include "internal/common/output_stream.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {
namespace {

bool isAllowedInDistroName(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Runs of white space count as one separator, and no empty words arise. Quotes and backslashes are
// ordinary characters here.
std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (!isWhiteSpace(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Shell operators need a shell; anything else may run as plain words.
bool needsShell(std::string_view command) {
    // Searching for a single '|' finds "||" too.
    return command.find("&&") != std::string_view::npos || command.find('|') != std::string_view::npos;
}

Result<void> runAttempt(const std::vector<std::string>& argv, bool attach) {
    return process::runProcess({.argv = argv, .output = process::outputFor(attach)});
}

}  // namespace

// "My Distro 2" becomes "MyDistro2"; a name with no allowed character becomes empty.
std::string sanitizeDistroToken(std::string_view distro) {
    std::string cleaned;
    for (char c : distro)
        if (isAllowedInDistroName(c)) cleaned += c;
    return cleaned;
}

// The "--" ends wsl's own options, so words of the command that begin with a dash are not read as
// such.
std::vector<std::string> wslArgv(std::string_view distro, const std::vector<std::string>& command) {
    std::vector<std::string> argv = {"wsl", "-d", sanitizeDistroToken(distro), "-u", "root", "--"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// Arguments are joined without quoting, so the line is for display and cannot be split back
// reliably.
std::string wslEcho(const std::vector<std::string>& argv) {
    std::string line = ">";
    for (const auto& argument : argv) line += " " + argument;
    return line;
}

// Any failure leads to the next form, not just a missing shell, so a command that fails midway may
// run up to three times and should bear repetition.
Result<void> runWSLCommand(const std::string& distro, const std::string& command, bool verbose, bool attach) {
    if (!needsShell(command)) {
        // A blank command has no words to start and goes straight to bash.
        if (auto words = splitWords(command); !words.empty()) {
            const auto argv = wslArgv(distro, words);
            if (verbose) common::printOutput(wslEcho(argv) + "\n");
            if (runAttempt(argv, attach)) return {};
        }
    }

    // The command stays one argument, so bash itself interprets its operators and quotes.
    const auto bashArgv = wslArgv(distro, {"bash", "-c", command});
    if (verbose) common::printOutput(wslEcho(bashArgv) + "\n");
    if (runAttempt(bashArgv, attach)) return {};

    const auto shArgv = wslArgv(distro, {"sh", "-c", command});
    if (verbose) common::printOutput(wslEcho(shArgv) + " (fallback to sh)\n");
    return runAttempt(shArgv, attach);
}

}  // namespace internal::docker
