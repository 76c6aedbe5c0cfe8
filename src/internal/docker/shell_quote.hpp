// Quoting for the command lines handed to a shell inside WSL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace internal::docker {

// `value` in single quotes, each inner single quote written as '\''.
std::string shellQuote(std::string_view value);
// Each word quoted, joined by single spaces.
std::string shellQuoteAll(const std::vector<std::string>& words);

}  // namespace internal::docker
