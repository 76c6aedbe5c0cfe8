#include "internal/hosts/block.hpp"

#include <cstdint>
#include <algorithm>
#include <numeric>

#include "internal/hosts/hosts.hpp"

namespace internal::hosts {
namespace {

std::vector<std::string_view> splitLines(std::string_view content) {
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) + 1);
    for (;;) {
        size_t end = content.find('\n');
        if (end == std::string_view::npos) break;
        lines.push_back(content.substr(0, end));
        content.remove_prefix(end + 1);
    }
    lines.push_back(content);
    return lines;
}

bool isStartLine(std::string_view line) { return line.find(kStartMarker) != std::string_view::npos; }
// A line holding both markers counts as a start line.
bool isEndLine(std::string_view line) { return !isStartLine(line) && line.find(kEndMarker) != std::string_view::npos; }

// Length of the Unicode white-space character at the start of `text`, or 0.
size_t whiteSpaceLength(std::string_view text) {
    switch (static_cast<uint8_t>(text[0])) {
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': return 1;
        default: break;
    }
    for (std::string_view space : {"\u0085", "\u00a0", "\u1680", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"})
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
    std::vector<std::string_view> lines = splitLines(content);

    size_t lastEnd = lines.size();  // none
    for (size_t i = lines.size(); i-- > 0;) {
        if (isEndLine(lines[i])) {
            lastEnd = i;
            break;
        }
    }

    std::vector<std::string_view> kept;
    kept.reserve(lines.size());
    bool insideBlock = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (isStartLine(lines[i])) {
            insideBlock = lastEnd != lines.size() && i < lastEnd;
        } else if (isEndLine(lines[i])) {
            insideBlock = false;
        } else if (!insideBlock) {
            kept.push_back(lines[i]);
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
    const std::string block = std::string(kStartMarker) + "\n" + entry + "\n" + std::string(kEndMarker) + "\n";
    std::string content = joinLines(keptLines, block.size() + 1);
    if (!content.empty()) content += '\n';
    content += block;
    return content;
}

std::string contentWithoutBlock(const std::vector<std::string_view>& keptLines) { return joinLines(keptLines, 0); }

}  // namespace internal::hosts
