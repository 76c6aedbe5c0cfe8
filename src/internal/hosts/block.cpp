// The walk over a hosts file's lines that drops marked blocks, and the two new texts.
#include "internal/hosts/block.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "internal/hosts/hosts.hpp"

namespace internal::hosts {
namespace {

enum class LineKind { Plain, Start, End };

struct Line {
    std::string_view text;
    LineKind kind;
};

// Position of the next "# VELUN START" or "# VELUN END" at or after `from`.
size_t findMarker(std::string_view content, size_t from) {
    static constexpr std::string_view kCommonPrefix = "# VELUN ";
    for (;;) {
        size_t found = content.find(kCommonPrefix, from);
        if (found == std::string_view::npos) return found;
        std::string_view rest = content.substr(found);
        if (rest.starts_with(kStartMarker) || rest.starts_with(kEndMarker)) return found;
        from = found + 1;
    }
}

// Splits at every line feed (a final line feed leaves an empty last line) and
// tells marker lines apart. Block lists run to hundreds of thousands of lines
// with no marker at all, so the markers are searched for in the whole text
// at once rather than line by line.
std::vector<Line> classifyLines(std::string_view content) {
    std::vector<Line> lines;
    lines.reserve(static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) + 1);
    size_t nextMarker = findMarker(content, 0);
    size_t begin = 0;
    for (;;) {
        size_t end = content.find('\n', begin);
        size_t lineEnd = end == std::string_view::npos ? content.size() : end;
        LineKind kind = LineKind::Plain;
        // A line holding both markers counts as a start line.
        for (; nextMarker < lineEnd; nextMarker = findMarker(content, nextMarker + 1)) {
            if (content.substr(nextMarker).starts_with(kStartMarker))
                kind = LineKind::Start;
            else if (kind == LineKind::Plain)
                kind = LineKind::End;
        }
        lines.push_back({content.substr(begin, lineEnd - begin), kind});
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
                insideBlock = i < endOfLastBlock;
                break;
            case LineKind::End:
                insideBlock = false;
                break;
            case LineKind::Plain:
                if (!insideBlock) kept.push_back(lines[i].text);
                break;
        }
    }
    return kept;
}

std::string entryLine(const std::string& baseDomain, const std::string& ipAddress) {
    std::string line = ipAddress + "    ";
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
