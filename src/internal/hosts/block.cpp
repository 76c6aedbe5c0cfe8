// The walk over a hosts file's lines that drops marked blocks, and the two new texts.
#include "internal/hosts/block.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "internal/hosts/hosts.hpp"
#include "internal/hosts/input_checks.hpp"

namespace internal::hosts {
namespace {

constexpr std::string_view kEntrySeparator = "    ";
// "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"
constexpr size_t kLongestAddress = 45;

enum class LineKind { Plain, Start, End };

struct Line {
    std::string_view text;
    LineKind kind;
};

bool isBlankByte(char c) { return c == ' ' || c == '\t'; }

// A domain an entry line may show: the lines to recognise include those an
// earlier version wrote before it took host names only, so this asks no more
// than that the domain is one word of the line and starts no comment.
bool canBeEntryDomain(std::string_view domain) {
    return !domain.empty() && std::ranges::none_of(domain, [](char c) {
        const auto byte = static_cast<uint8_t>(c);
        return byte <= 0x20 || byte == 0x7F || c == '#';
    });
}

// A marker line starts, after blanks, with the marker and continues with
// nothing or a blank: "# VELUN STARTUP" or a comment that merely mentions the
// markers is an operator's line. A carriage return counts as a blank so that
// a block whose line ends an editor turned into CRLF is still found.
bool isMarkerLine(std::string_view line, std::string_view marker) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    line.remove_prefix(first);
    if (!line.starts_with(marker)) return false;
    return line.size() == marker.size() || isBlankByte(line[marker.size()]) || line[marker.size()] == '\r';
}

LineKind kindOf(std::string_view line) {
    if (isMarkerLine(line, kStartMarker)) return LineKind::Start;
    if (isMarkerLine(line, kEndMarker)) return LineKind::End;
    return LineKind::Plain;
}

// Splits at every line feed (a final line feed leaves an empty last line) and
// tells marker lines apart.
std::vector<Line> classifyLines(std::string_view content) {
    std::vector<Line> lines;
    lines.reserve(static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) + 1);
    size_t begin = 0;
    for (;;) {
        size_t end = content.find('\n', begin);
        size_t lineEnd = end == std::string_view::npos ? content.size() : end;
        std::string_view text = content.substr(begin, lineEnd - begin);
        lines.push_back({text, kindOf(text)});
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return lines;
}

// Length of the Unicode white-space character at the start of `text`, or 0.
size_t whiteSpaceLength(std::string_view text) {
    switch (static_cast<uint8_t>(text[0])) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
            return 1;
        default:
            break;
    }
    for (std::string_view space :
         {"\u0085", "\u00a0", "\u1680", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"})
        if (text.starts_with(space)) return space.size();
    // U+2000 to U+200A
    if (text.size() >= 3 && text.starts_with("\xE2\x80") && static_cast<uint8_t>(text[2]) >= 0x80 &&
        static_cast<uint8_t>(text[2]) <= 0x8A)
        return 3;
    return 0;
}

bool isBlank(std::string_view line) {
    while (!line.empty()) {
        size_t length = whiteSpaceLength(line);
        if (length == 0) return false;
        line.remove_prefix(length);
    }
    return true;
}

std::string joinLines(const std::vector<std::string_view>& lines, size_t reserveExtra) {
    size_t size = std::accumulate(lines.begin(), lines.end(), size_t{0},
                                  [](size_t sum, std::string_view line) { return sum + line.size() + 1; });
    std::string text;
    text.reserve(size + reserveExtra);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text.append(lines[i]);
    }
    return text;
}

enum class Match { Whole, Beginning, Other };

// How `line` stands to the entry line of `address` and `domain`: the whole of
// it, a non-empty beginning of it, or neither. Compared piece by piece rather
// than built: a hostile line's domain would make the entry nine times its size.
Match matchEntry(std::string_view line, std::string_view address, std::string_view domain) {
    std::string_view rest = line;
    auto take = [&rest](std::string_view piece) {
        if (rest.size() < piece.size()) return piece.starts_with(rest) ? Match::Beginning : Match::Other;
        if (!rest.starts_with(piece)) return Match::Other;
        rest.remove_prefix(piece.size());
        return Match::Whole;
    };
    auto takeAll = [&take](std::initializer_list<std::string_view> pieces) {
        for (std::string_view piece : pieces)
            if (Match taken = take(piece); taken != Match::Whole) return taken;
        return Match::Whole;
    };
    if (Match taken = takeAll({address, kEntrySeparator}); taken != Match::Whole) return taken;
    for (size_t i = 0; i < kServiceNames.size(); ++i)
        if (Match taken = takeAll({i > 0 ? " " : "", kServiceNames[i], ".", domain}); taken != Match::Whole)
            return taken;
    if (Match taken = takeAll({" ", domain}); taken != Match::Whole) return taken;
    return rest.empty() ? Match::Whole : Match::Other;
}

// Where a start line with no end line after it stops taking lines: after the
// program's own entry lines that follow it, and after a last line (the file
// does not end in a line feed) that a cut-off write of the program's left,
// the start of an entry line or of the end line. Anything else is the
// operator's and ends the block.
size_t endOfUnfinishedBlock(const std::vector<Line>& lines, size_t start) {
    size_t next = start + 1;
    while (next < lines.size() && lines[next].kind == LineKind::Plain && isOwnEntryLine(lines[next].text))
        ++next;
    if (next == lines.size() - 1 && lines[next].kind == LineKind::Plain) {
        std::string_view last = lines[next].text;
        const bool cutEndLine =
            !last.empty() && last.size() < kEndMarker.size() && kEndMarker.starts_with(last);
        if (cutEndLine || isCutOffEntryLine(last)) ++next;
    }
    return next;
}

// The start line's beginning, long enough ("# V") not to be an operator's bare "#".
bool isCutOffStartLine(std::string_view line) {
    return line.size() >= 3 && line.size() < kStartMarker.size() && kStartMarker.starts_with(line);
}

}  // namespace

std::vector<std::string_view> linesOutsideBlocks(std::string_view content) {
    const std::vector<Line> lines = classifyLines(content);

    auto lastEnd = std::find_if(lines.rbegin(), lines.rend(),
                                [](const Line& line) { return line.kind == LineKind::End; });
    const size_t endOfLastBlock =
        lastEnd == lines.rend() ? 0 : lines.size() - 1 - static_cast<size_t>(lastEnd - lines.rbegin());

    std::vector<std::string_view> kept;
    kept.reserve(lines.size());
    bool insideBlock = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        switch (lines[i].kind) {
            case LineKind::Start:
                if (i < endOfLastBlock) {
                    insideBlock = true;
                } else {
                    i = endOfUnfinishedBlock(lines, i) - 1;
                    // The cut-off text goes; the line feed that ended the line before it stays.
                    if (i == lines.size() - 1 && !lines[i].text.empty())
                        kept.push_back(content.substr(content.size()));
                }
                break;
            case LineKind::End:
                insideBlock = false;
                break;
            case LineKind::Plain:
                if (!insideBlock) kept.push_back(lines[i].text);
                break;
        }
    }
    // A first write cut off inside its start line leaves that line's beginning
    // at the very end. Checked on what remains, so that removing twice gives
    // what removing once gave.
    if (!kept.empty() && isCutOffStartLine(kept.back())) kept.back() = content.substr(content.size());
    return kept;
}

bool isOwnEntryLine(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const size_t firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos || firstSpace > kLongestAddress) return false;
    const std::string address(line.substr(0, firstSpace));
    const std::string domain(line.substr(line.rfind(' ') + 1));
    return checkIpAddress(address) && canBeEntryDomain(domain) &&
           matchEntry(line, address, domain) == Match::Whole;
}

bool isCutOffEntryLine(std::string_view line) {
    if (line.empty()) return false;
    const size_t firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos)  // cut inside the address
        return line.size() <= kLongestAddress &&
               line.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
    if (firstSpace > kLongestAddress) return false;
    const std::string address(line.substr(0, firstSpace));
    if (!checkIpAddress(address)) return false;

    // The first name, "<first service>.<domain>", shows the domain, whole or cut.
    const size_t domainAt = firstSpace + kEntrySeparator.size() + kServiceNames[0].size() + 1;
    if (line.size() <= domainAt) return matchEntry(line, address, "") == Match::Beginning;
    std::string_view domain = line.substr(domainAt);
    domain = domain.substr(0, domain.find(' '));
    return canBeEntryDomain(domain) && matchEntry(line, address, domain) == Match::Beginning;
}

std::string entryLine(const std::string& baseDomain, const std::string& ipAddress) {
    std::string line = ipAddress + std::string(kEntrySeparator);
    const std::vector<std::string> names = GetVelunHosts(baseDomain);
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) line += ' ';
        line += names[i];
    }
    return line;
}

std::string contentWithBlock(std::vector<std::string_view> keptLines, const std::string& entry) {
    while (!keptLines.empty() && isBlank(keptLines.back())) keptLines.pop_back();
    const std::string block =
        std::string(kStartMarker) + "\n" + entry + "\n" + std::string(kEndMarker) + "\n";
    std::string content = joinLines(keptLines, block.size() + 1);
    if (!content.empty()) content += '\n';
    content += block;
    return content;
}

std::string contentWithoutBlock(const std::vector<std::string_view>& keptLines) {
    return joinLines(keptLines, 0);
}

}  // namespace internal::hosts
