// Masking, line by line, without regular expressions: log lines can be long,
// and a scan that only moves forward stays linear on any of them.
#include "internal/diagnostics/masking.hpp"

#include <algorithm>
#include <vector>

#include "internal/common/letter_case.hpp"

namespace internal::diagnostics {
namespace {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const auto end = text.find('\n');
        result.push_back(text.substr(0, end == std::string_view::npos ? text.size() : end + 1));
        text.remove_prefix(result.back().size());
    }
    return result;
}

// The line without its line feed, and the line feed (or nothing).
std::pair<std::string_view, std::string_view> splitEnding(std::string_view line) {
    if (line.ends_with('\n')) return {line.substr(0, line.size() - 1), line.substr(line.size() - 1)};
    return {line, {}};
}

bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

std::size_t indentation(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    return first == std::string_view::npos ? line.size() : first;
}

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// Where a quoted text that opens at `open` (the quote) closes, backslash
// escapes honoured for a double quote and YAML's doubled single quote for a
// single one; npos when it does not close.
std::size_t closingQuote(std::string_view line, std::size_t open) {
    const char quote = line[open];
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        if (quote == '"' && line[i] == '\\') {
            ++i;
            continue;
        }
        if (quote == '\'' && line[i] == quote && i + 1 < line.size() && line[i + 1] == quote) {
            ++i;
            continue;
        }
        if (line[i] == quote) return i;
    }
    return std::string_view::npos;
}

// "scheme://user:password@host" with the password masked.
std::string maskAddressPasswords(std::string_view line) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const auto scheme = line.find("://", at);
        if (scheme == std::string_view::npos) break;
        const std::size_t start = scheme + 3;
        std::size_t end = start;
        while (end < line.size() && line[end] != '@' && line[end] != '/' && line[end] != ' ' &&
               line[end] != '"' && line[end] != '\'' && line[end] != '\t')
            ++end;
        const auto colon = line.substr(start, end - start).find(':');
        out.append(line.substr(at, start - at));
        if (end < line.size() && line[end] == '@' && colon != std::string_view::npos) {
            out.append(line.substr(start, colon + 1));
            out.append(kMask);
        } else {
            out.append(line.substr(start, end - start));
        }
        at = end;
    }
    out.append(line.substr(at));
    return out;
}

// The end of a value that starts at `begin`: a quoted one to its closing
// quote (included), one inside a quoted text to that text's quote, one in
// JSON to the next separator, any other to the end of the line.
struct ValueSpan {
    std::size_t begin;
    std::size_t end;
};
ValueSpan valueSpan(std::string_view line, std::size_t begin, char enclosingQuote, bool json) {
    if (begin < line.size() && (line[begin] == '"' || line[begin] == '\'')) {
        const auto close = closingQuote(line, begin);
        return close == std::string_view::npos ? ValueSpan{begin + 1, line.size()}
                                               : ValueSpan{begin + 1, close};
    }
    if (enclosingQuote != 0) {
        const auto close = line.find(enclosingQuote, begin);
        return {begin, close == std::string_view::npos ? line.size() : close};
    }
    if (json) {
        const auto close = line.find_first_of(",}] \t", begin);
        return {begin, close == std::string_view::npos ? line.size() : close};
    }
    std::size_t end = line.size();
    while (end > begin && (line[end - 1] == '\r' || line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    return {begin, end};
}

bool isBlockScalar(std::string_view value) {
    return !value.empty() && (value.front() == '|' || value.front() == '>') &&
           value.find_first_not_of("|>+-0123456789", 0) == std::string_view::npos;
}

constexpr std::size_t kNoBlock = std::string_view::npos;

// One line masked; `blockIndent` is set when a secret key opens a YAML block
// scalar, whose more indented lines below are then masked whole.
std::string maskLine(std::string_view line, std::size_t& blockIndent) {
    std::string out;
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        if (!isKeyCharacter(line[i]) || (i > 0 && isKeyCharacter(line[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && isKeyCharacter(line[j])) ++j;
        const std::string_view key = line.substr(i, j - i);
        const char opener = i > 0 && (line[i - 1] == '"' || line[i - 1] == '\'') ? line[i - 1] : 0;
        std::size_t valueStart = std::string_view::npos;
        bool json = false;
        char enclosing = 0;
        if (opener != 0 && j < line.size() && line[j] == opener) {
            // "key": value
            std::size_t k = j + 1;
            while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
            if (k < line.size() && line[k] == ':') {
                ++k;
                while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
                valueStart = k;
                json = true;
            }
        } else if (std::size_t equals = line.find_first_not_of(" \t", j);
                   (equals != std::string_view::npos && line[equals] == '=') ||
                   (j < line.size() && line[j] == ':' &&
                    (j + 1 == line.size() || line[j + 1] == ' ' || line[j + 1] == '\t' ||
                     line[j + 1] == '\r'))) {
            std::size_t k = (equals != std::string_view::npos && line[equals] == '=' ? equals : j) + 1;
            while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
            valueStart = k;
            enclosing = opener;
        }
        if (valueStart == std::string_view::npos || !isSecretKey(key)) {
            i = j;
            continue;
        }
        const ValueSpan span = valueSpan(line, valueStart, enclosing, json);
        const std::string_view value = line.substr(span.begin, span.end - span.begin);
        if (!json && enclosing == 0 && isBlockScalar(value)) {
            blockIndent = indentation(line);
            i = span.end;
            continue;
        }
        if (!value.empty()) {
            out.append(line.substr(copied, span.begin - copied));
            out.append(kMask);
            copied = span.end;
        }
        i = std::max(span.end, j);
    }
    out.append(line.substr(copied));
    return out;
}

}  // namespace

bool isSecretKey(std::string_view key) {
    const std::string lower = common::lowerCase(std::string(key));
    for (const char* word : {"password", "secret", "token", "key"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::string maskEnvironmentFile(std::string_view text) {
    std::string out;
    char openQuote = 0;  // a quoted value still open from an earlier line
    for (const std::string_view whole : lines(text)) {
        const auto [line, ending] = splitEnding(whole);
        if (openQuote != 0) {
            const auto close = line.find(openQuote);
            if (close == std::string_view::npos) {
                out.append(kMask).append(ending);
                continue;
            }
            out.append(kMask).append(line.substr(close)).append(ending);
            openQuote = 0;
            continue;
        }
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') {
            out.append(whole);
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            out.append(kMask).append(ending);
            continue;
        }
        out.append(line.substr(0, equals + 1));
        std::string_view value = line.substr(equals + 1);
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            const auto close = closingQuote(value, 0);
            if (close == std::string_view::npos) openQuote = value.front();
        }
        if (!isBlank(value)) out.append(kMask);
        out.append(ending);
    }
    return out;
}

std::string maskSecrets(std::string_view text) {
    std::string out;
    std::size_t blockIndent = kNoBlock;
    for (const std::string_view whole : lines(text)) {
        const auto [line, ending] = splitEnding(whole);
        if (blockIndent != kNoBlock) {
            if (isBlank(line) || indentation(line) > blockIndent) {
                out.append(line.substr(0, indentation(line)))
                    .append(isBlank(line) ? "" : kMask)
                    .append(ending);
                continue;
            }
            blockIndent = kNoBlock;
        }
        out.append(maskLine(maskAddressPasswords(line), blockIndent)).append(ending);
    }
    return out;
}

}  // namespace internal::diagnostics
