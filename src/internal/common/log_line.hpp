// Lines of a container's log on their way to a terminal or a widget: cut out of
// a byte stream without holding more than one capped line, then made harmless
// (no escape sequence obeyed, every other control visible, invalid bytes
// escaped) and capped in length with a marker saying how much was cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace internal::common {

// The most of one log line that is kept; the rest is replaced by the marker.
inline constexpr std::size_t kLogLineLimit = 16 * 1024;

// " [... N bytes cut]": what a capped line ends with.
std::string cutMarker(std::size_t cutBytes);

// `raw` (one line, without its line feed) as it may be shown: ANSI escape
// sequences (CSI colours and cursor moves, OSC titles and links, two-byte
// escapes) removed, a line-ending carriage return dropped, every other
// control, invalid UTF-8 byte or bidirectional override escaped (printable).
// A result longer than `limit` bytes is cut at a character boundary and gets
// the marker; `alreadyCut` bytes the caller dropped before count in it.
std::string sanitizeLogLine(std::string_view raw, std::size_t alreadyCut = 0,
                            std::size_t limit = kLogLineLimit);

// Cuts a byte stream into sanitised lines. A line longer than the limit is not
// held whole: only its first bytes are kept while the rest is counted, so a
// child writing a line without end costs no more than one capped line.
class LogLineSplitter {
public:
    explicit LogLineSplitter(std::size_t limit = kLogLineLimit) : limit_(limit) {}
    // Appends every line `chunk` completes to `lines`.
    void feed(std::string_view chunk, std::vector<std::string>& lines);
    // The last line when the stream ended without a line feed.
    void finish(std::vector<std::string>& lines);

private:
    void take(std::string_view piece);
    std::size_t limit_;
    std::string pending_;
    std::size_t cut_ = 0;
};

}  // namespace internal::common
