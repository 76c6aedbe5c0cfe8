// Fuzz target: the marked block of the hosts file. Input: a base domain (short
// field), a byte choosing the address, then the hosts file's text. The rewrite
// is held to a plain line-by-line model: every line outside a block is kept
// byte for byte, an update leaves exactly one block at the end, update and
// removal are idempotent, and an update cut off part-way is repaired by either;
// the file operations give the same texts.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "internal/hosts/block.hpp"
#include "internal/hosts/hosts.hpp"
#include "internal/hosts/input_checks.hpp"

namespace {

using namespace internal::hosts;
using fuzz::require;

constexpr std::array<std::string_view, 4> kAddresses = {"127.0.0.1", "::1", "192.168.10.20", "fe80::1:2"};

// The lines an operator sees: split at every line feed, a final one leaving an empty last line.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = text.find('\n', begin)) != std::string_view::npos; begin = end + 1)
        lines.emplace_back(text.substr(begin, end - begin));
    lines.emplace_back(text.substr(begin));
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
    return text;
}

// A marker line: after spaces and tabs, the marker, then nothing, a blank or a carriage return.
bool isMarkerLine(std::string_view line, std::string_view marker) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(marker)) return false;
    line.remove_prefix(marker.size());
    return line.empty() || line.front() == ' ' || line.front() == '\t' || line.front() == '\r';
}
bool isStart(std::string_view line) { return isMarkerLine(line, kStartMarker); }
bool isEnd(std::string_view line) { return !isStart(line) && isMarkerLine(line, kEndMarker); }

bool isAddress(const std::string& text) {
    unsigned char parsed[16];
    return text.find_first_of(std::string_view("\0 \t\r\n", 5)) == std::string::npos &&
           (inet_pton(AF_INET, text.c_str(), parsed) == 1 || inet_pton(AF_INET6, text.c_str(), parsed) == 1);
}
bool isDomain(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F || c == '#') return false;
    return true;
}

// The entry line spelled out once more: the address, four spaces, the nine names.
std::string modelEntry(std::string_view address, std::string_view domain) {
    std::string line = std::string(address) + "    ";
    for (std::string_view service :
         {"admin", "chat", "devices", "hub", "login", "profile", "studio", "api-minio"})
        line += std::string(service) + "." + std::string(domain) + " ";
    return line + std::string(domain);
}

// The program's own entry line, with one carriage return an editor may have added.
bool isOwnEntry(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const size_t separator = line.find("    ");
    const size_t lastSpace = line.rfind(' ');
    if (separator == std::string_view::npos) return false;
    const std::string address(line.substr(0, separator));
    const std::string_view domain = line.substr(lastSpace + 1);
    return isAddress(address) && isDomain(domain) && line == modelEntry(address, domain);
}

bool isProperPrefix(std::string_view line, std::string_view of) {
    return line.size() < of.size() && of.starts_with(line);
}

// The beginning of one: the address (or the start of one), then as much of the
// rest as the domain after "admin." (whole or cut) makes of it.
bool isCutOffEntry(std::string_view line) {
    if (line.empty()) return false;
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return line.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
    const std::string address(line.substr(0, space));
    if (!isAddress(address)) return false;
    constexpr std::string_view kLead = "    admin.";
    const std::string_view rest = line.substr(space);
    if (rest.size() <= kLead.size()) return kLead.starts_with(rest);
    if (!rest.starts_with(kLead)) return false;
    std::string_view domain = rest.substr(kLead.size());
    domain = domain.substr(0, domain.find(' '));
    return isDomain(domain) && isProperPrefix(line, modelEntry(address, domain));
}

// The model: a start line and everything up to the next end line go. A start
// line with no end line after it takes the program's own entry lines after it
// and a last line a cut-off write left (the start of an entry or of the end
// line); the line feed before a cut-off last line stays. A stray end line goes
// alone, and what is left ending in the start of a start line ("# V" or more)
// loses that too.
std::vector<std::string> modelKeptLines(std::string_view text) {
    const std::vector<std::string> lines = splitLines(text);
    std::vector<std::string> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (isStart(lines[i])) {
            size_t end = i + 1;
            while (end < lines.size() && !isEnd(lines[end])) ++end;
            if (end < lines.size()) {
                i = end;
                continue;
            }
            size_t next = i + 1;
            while (next < lines.size() && isOwnEntry(lines[next])) ++next;
            if (next + 1 == lines.size() && !isStart(lines[next]) &&
                ((!lines[next].empty() && isProperPrefix(lines[next], kEndMarker)) ||
                 isCutOffEntry(lines[next])))
                ++next;
            if (next == lines.size() && !lines.back().empty()) kept.emplace_back();
            i = next - 1;
        } else if (!isEnd(lines[i])) {
            kept.push_back(lines[i]);
        }
    }
    if (!kept.empty() && kept.back().size() >= 3 && isProperPrefix(kept.back(), kStartMarker))
        kept.back().clear();
    return kept;
}

bool isAsciiBlank(std::string_view line) {
    return line.find_first_not_of(" \t\v\f\r") == std::string_view::npos;
}
bool hasVisibleAscii(std::string_view line) {
    for (unsigned char c : line)
        if (c > 0x20 && c < 0x7F) return true;
    return false;
}

std::string updated(std::string_view text, const std::string& entry) {
    return contentWithBlock(linesOutsideBlocks(text), entry);
}
std::string removed(std::string_view text) { return contentWithoutBlock(linesOutsideBlocks(text)); }

std::vector<std::string> asStrings(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

// A domain the checks let through: the field's letters, digits, dots and
// hyphens when they make a host name, otherwise a fixed one. Lines written
// earlier with looser domains still reach the model through the file's text.
std::string usableDomain(std::string domain) {
    std::erase_if(domain, [](char c) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return !alphanumeric && c != '.' && c != '-';
    });
    return checkBaseDomain(domain) ? domain : "velun.internal";
}

// An update cut off anywhere in its block (a full disk, a kill) from "# V" on
// leaves a file that removal and a new update repair. Up to, not including, the
// final line feed: an end line that lost only its line feed ends a whole block.
void checkCutOffUpdate(const std::string& once, const std::string& entry) {
    const size_t blockSize = kStartMarker.size() + entry.size() + kEndMarker.size() + 3;
    const size_t blockAt = once.size() - blockSize;
    const std::string before = once.substr(0, blockAt);
    const size_t first = blockAt + 3;
    const size_t last = once.size() - 2;
    for (size_t k = 0; k < 8; ++k) {
        const std::string cut = once.substr(0, first + (k * 2654435761u + once.size()) % (last - first + 1));
        require(removed(cut) == before, "removal takes out a block cut off anywhere", cut);
        require(updated(cut, entry) == once, "an update over a cut-off block gives the whole update", cut);
    }
}

void checkUpdate(const std::string& text, const std::string& entry, const std::vector<std::string>& kept) {
    const std::string once = updated(text, entry);
    const std::vector<std::string> lines = splitLines(once);
    require(lines.size() >= 4 && lines.back().empty(), "an update ends in a line feed after the block", once);
    const size_t blockAt = lines.size() - 4;
    require(lines[blockAt] == kStartMarker && lines[blockAt + 1] == entry && lines[blockAt + 2] == kEndMarker,
            "an update ends in the start line, the entry and the end line", once);

    // Before the block: the kept lines, byte for byte, less trailing blank ones only.
    require(blockAt <= kept.size(), "an update adds no line before its block", once);
    for (size_t i = 0; i < blockAt; ++i)
        require(lines[i] == kept[i], "an update keeps the lines outside blocks", once);
    for (size_t i = blockAt; i < kept.size(); ++i)
        require(!hasVisibleAscii(kept[i]), "only blank lines are dropped before the new block", kept[i]);
    require(blockAt == 0 || !isAsciiBlank(lines[blockAt - 1]), "trailing blank lines are dropped", once);

    size_t starts = 0, ends = 0;
    for (const std::string& line : lines) {
        starts += isStart(line);
        ends += isEnd(line);
    }
    require(starts == 1 && ends == 1, "an update leaves exactly one block", once);

    require(updated(once, entry) == once, "an update is idempotent", once);
    require(updated(removed(text), entry) == once, "an update does not depend on the old block", text);
    std::string trimmed = joinLines({lines.begin(), lines.begin() + static_cast<long>(blockAt)});
    if (blockAt > 0) trimmed += '\n';
    require(removed(once) == trimmed, "removal after an update gives back the kept lines", once);
    checkCutOffUpdate(once, entry);
}

// The same two operations on a real file give the same texts.
void checkFileOperations(const std::string& text, const std::string& domain, const std::string& address,
                         const std::string& entry) {
    const std::string path = fuzz::scratchDirectory() + "/hosts";
    fuzz::writeFile(path, text);
    require(detail::updateHostsFile(path, domain, address, false).has_value(),
            "a valid entry can be written");
    require(fuzz::readFile(path) == updated(text, entry), "the file holds the updated text");
    require(detail::removeVelunHostsFile(path, false).has_value(), "the block can be removed");
    require(fuzz::readFile(path) == removed(updated(text, entry)),
            "the file holds the text without the block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string domain = usableDomain(input.shortField());
    const std::string address(kAddresses[input.byte() % kAddresses.size()]);
    const std::string text = input.rest();
    const std::string entry = entryLine(domain, address);

    require(isOwnEntry(entry) && isOwnEntryLine(entry), "the entry written is recognised as the program's",
            entry);
    const std::vector<std::string> kept = modelKeptLines(text);
    require(asStrings(linesOutsideBlocks(text)) == kept, "the lines outside blocks are those of the model",
            text);
    require(removed(text) == joinLines(kept), "removal keeps exactly the lines outside blocks", text);
    require(removed(removed(text)) == removed(text), "removal is idempotent", text);
    checkUpdate(text, entry, kept);
    checkFileOperations(text, domain, address, entry);
    return 0;
}
