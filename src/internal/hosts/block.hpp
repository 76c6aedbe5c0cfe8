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
// every block. A start line opens a block only when an end line follows it
// somewhere; otherwise just that line goes, so a damaged block cannot swallow
// the rest of the file. End lines with no block open go too.
std::vector<std::string_view> linesOutsideBlocks(std::string_view content);

// "<ip>    <nine names joined by spaces>".
std::string entryLine(const std::string& baseDomain, const std::string& ipAddress);

// The kept lines without their trailing blank ones, then the three block
// lines, each ending in a line feed.
std::string contentWithBlock(std::vector<std::string_view> keptLines, const std::string& entry);

// The kept lines joined by line feeds, nothing added or trimmed.
std::string contentWithoutBlock(const std::vector<std::string_view>& keptLines);

}  // namespace internal::hosts
