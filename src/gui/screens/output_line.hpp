// A piece of the output stream as one line of the window's task output: what a
// terminal would leave on the line, without the control sequences it obeys.
#pragma once

#include <QString>
#include <string_view>

#include "internal/common/printable.hpp"

namespace gui::screens {

// Drops the line feed, keeps what follows the last carriage return (a progress
// line drawn over itself) and removes terminal escape sequences (colours,
// cursor moves) and shows every other control, bidirectional override or
// invalid byte escaped (internal::common::printable).
QString outputLine(std::string_view piece);

// Outside text (Docker's, a server's, an error that quotes them) for a widget,
// through internal::common::printable: controls and overrides shown escaped,
// line feeds kept or escaped as asked, emoji and other UTF-8 text as it is.
QString shownText(std::string_view text,
                  internal::common::LineFeeds lineFeeds = internal::common::LineFeeds::Escape);

}  // namespace gui::screens
