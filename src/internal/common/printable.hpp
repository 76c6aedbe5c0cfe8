// Text from outside (a server's listing, an edited record) shown on a terminal
// or in a log line: control characters must not reach the terminal as they are.
#pragma once

#include <string>
#include <string_view>

namespace internal::common {

// `text` with every control character (below 0x20, and 0x7F) written as an
// escape: "\n", "\r", "\t", or "\xHH" for the others ("\x00" for NUL).
// Everything else, UTF-8 included, is kept byte for byte.
std::string printable(std::string_view text);

// True when `text` holds a control character (NUL included).
bool holdsControlCharacter(std::string_view text);

}  // namespace internal::common
