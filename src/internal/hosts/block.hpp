// The marked block inside a hosts file's text: finding every block, and the
// new text with the block taken out or written afresh at the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace internal::hosts {

inline constexpr std::string_view kStartMarker = "# VELUN START";
inline constexpr std::string_view kEndMarker = "# VELUN END";

// The lines (split at every line feed, carriage returns kept) that lie outside
// every block. A marker line is one that starts, after spaces and tabs, with a
// marker followed by nothing, a blank or a carriage return. A start line opens
// a block up to the next end line when one follows somewhere; otherwise the
// block is only the start line and the program's own entry lines after it (with
// a last line that a cut-off write left, its line feed before it kept), so a
// damaged block cannot swallow the operator's lines. End lines with no block
// open go too.
std::vector<std::string_view> linesOutsideBlocks(std::string_view content);

// Whether `line` (less one final carriage return) is an entry line exactly as
// entryLine writes it for some address and some domain that is one word of the
// line, as earlier versions, which took more than host names, wrote too.
bool isOwnEntryLine(std::string_view line);

// Whether `line` is a non-empty beginning, not the whole, of such an entry line:
// what a write cut off by a full disk or a kill leaves at the end of the file.
bool isCutOffEntryLine(std::string_view line);

// "<ip>    <nine names joined by spaces>".
std::string entryLine(const std::string& baseDomain, const std::string& ipAddress);

// The kept lines without their trailing blank ones, then the three block
// lines, each ending in a line feed.
std::string contentWithBlock(std::vector<std::string_view> keptLines, const std::string& entry);

// The kept lines joined by line feeds, nothing added or trimmed.
std::string contentWithoutBlock(const std::vector<std::string_view>& keptLines);

}  // namespace internal::hosts
