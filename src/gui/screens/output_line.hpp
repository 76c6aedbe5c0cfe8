// A piece of the output stream as one line of the window's task output: what a
// terminal would leave on the line, without the control sequences it obeys.
#pragma once

#include <QString>
#include <string_view>

namespace gui::screens {

// Drops the line feed, keeps what follows the last carriage return (a progress
// line drawn over itself) and removes terminal escape sequences (colours,
// cursor moves); bytes that are not UTF-8 become replacement characters.
QString outputLine(std::string_view piece);

}  // namespace gui::screens
