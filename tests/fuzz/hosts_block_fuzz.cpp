// Fuzz target: the marked block of the hosts file. Input: a base domain (short
// field), a byte choosing the address, then the hosts file's text. The rewrite
// is held to a plain line-by-line model: every line outside a block is kept
// byte for byte, an update leaves exactly one block at the end, and update and
// removal are idempotent; the file operations give the same texts.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "internal/hosts/block.hpp"
#include "internal/hosts/hosts.hpp"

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

bool isStart(std::string_view line) { return line.find(kStartMarker) != std::string_view::npos; }
bool isEnd(std::string_view line) { return !isStart(line) && line.find(kEndMarker) != std::string_view::npos; }

// The model: a start line and everything up to the next end line go; a start
// line with no end line after it goes alone, and so does a stray end line.
std::vector<std::string> modelKeptLines(std::string_view text) {
    const std::vector<std::string> lines = splitLines(text);
    std::vector<std::string> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (isStart(lines[i])) {
            size_t end = i + 1;
            while (end < lines.size() && !isEnd(lines[end])) ++end;
            if (end < lines.size()) i = end;
        } else if (!isEnd(lines[i])) {
            kept.push_back(lines[i]);
        }
    }
    return kept;
}

bool isAsciiBlank(std::string_view line) { return line.find_first_not_of(" \t\v\f\r") == std::string_view::npos; }
bool hasVisibleAscii(std::string_view line) {
    for (unsigned char c : line)
        if (c > 0x20 && c < 0x7F) return true;
    return false;
}

std::string updated(std::string_view text, const std::string& entry) {
    return contentWithBlock(linesOutsideBlocks(text), entry);
}
std::string removed(std::string_view text) { return contentWithoutBlock(linesOutsideBlocks(text)); }

std::vector<std::string> asStrings(const std::vector<std::string_view>& views) { return {views.begin(), views.end()}; }

// The domain as the checks would let it through: no white space, control character or "#".
std::string usableDomain(std::string domain) {
    std::erase_if(domain, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || c == '#';
    });
    return domain.empty() ? "velun.internal" : domain;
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
    for (size_t i = 0; i < blockAt; ++i) require(lines[i] == kept[i], "an update keeps the lines outside blocks", once);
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
}

// The same two operations on a real file give the same texts.
void checkFileOperations(const std::string& text, const std::string& domain, const std::string& address,
                         const std::string& entry) {
    const std::string path = fuzz::scratchDirectory() + "/hosts";
    fuzz::writeFile(path, text);
    require(detail::updateHostsFile(path, domain, address, false).has_value(), "a valid entry can be written");
    require(fuzz::readFile(path) == updated(text, entry), "the file holds the updated text");
    require(detail::removeVelunHostsFile(path, false).has_value(), "the block can be removed");
    require(fuzz::readFile(path) == removed(updated(text, entry)), "the file holds the text without the block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string domain = usableDomain(input.shortField());
    const std::string address(kAddresses[input.byte() % kAddresses.size()]);
    const std::string text = input.rest();
    const std::string entry = entryLine(domain, address);

    const std::vector<std::string> kept = modelKeptLines(text);
    require(asStrings(linesOutsideBlocks(text)) == kept, "the lines outside blocks are those of the model", text);
    require(removed(text) == joinLines(kept), "removal keeps exactly the lines outside blocks", text);
    require(removed(removed(text)) == removed(text), "removal is idempotent", text);
    checkUpdate(text, entry, kept);
    checkFileOperations(text, domain, address, entry);
    return 0;
}
