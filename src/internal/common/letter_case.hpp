// Letter case folded for comparisons where the operator or a server may spell
// a word either way (an answer on the console, a file name, a hex digest).
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace internal::common {

// `text` with every letter lower-cased, byte by byte, by std::tolower.
inline std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace internal::common
