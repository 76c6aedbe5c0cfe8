// Single-quote shell quoting: the only quoting a POSIX shell leaves no special character in.
#include "internal/docker/shell_quote.hpp"

namespace internal::docker {

std::string shellQuote(std::string_view value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string shellQuoteAll(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& word : words) {
        if (!line.empty()) line += ' ';
        line += shellQuote(word);
    }
    return line;
}

}  // namespace internal::docker
