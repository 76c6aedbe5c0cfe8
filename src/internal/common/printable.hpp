// Text from outside (Docker's output, a server's listing, an edited record, an
// error a child wrote) shown on a terminal, in a log line or in a widget: what
// a terminal or a text widget would obey must not reach it as it is.
#pragma once

#include <string>
#include <string_view>

namespace internal::common {

// Whether a text of many lines keeps its line feeds (a child's error output, a
// log block) or is one field whose every line feed is escaped.
enum class LineFeeds { Escape, Keep };

// `text` with everything a terminal or a text widget would act on written as a
// visible escape: the C0 controls and DEL as "\n", "\r", "\t" or "\xHH" ("\x00"
// for NUL, "\x1b" for ESC), the C1 controls U+0080 to U+009F, the line and
// paragraph separators U+2028 and U+2029 and the bidirectional embeddings,
// overrides and isolates U+202A to U+202E and U+2066 to U+2069 as "\uHHHH",
// and each byte that is not part of valid UTF-8 as "\xHH". Everything else,
// UTF-8 text and emoji included, is kept byte for byte; a backslash is kept as
// it is, so escaping twice changes nothing.
std::string printable(std::string_view text, LineFeeds lineFeeds = LineFeeds::Escape);

// What a terminal leaves of one line a program drew over itself with carriage
// returns (a progress counter): the text after the last one. A carriage return
// that ends the line (CRLF) redraws nothing and is dropped.
std::string_view lastRedraw(std::string_view line);

// Each line of `text` (split at line feeds, which stay) as lastRedraw leaves it.
std::string withoutRedraws(std::string_view text);

// True when `text` holds a C0 control character (NUL included) or DEL.
bool holdsControlCharacter(std::string_view text);

}  // namespace internal::common
