// Fuzz target: the backup archive's reader and its manifest parser. Input:
// the first byte chooses; then a whole archive file, a tar that is sealed
// here as the writer seals it (so that the search reaches the tar's and the
// manifest's checks past the seal), or a manifest's JSON. Any bytes are accepted or refused with a message,
// never crash; an accepted archive keeps every rule the restore relies on, checked here on its own terms:
// names inside their trees, links inside, folders first, and a manifest that reads back to itself.
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "internal/backup/backup.hpp"
#include "internal/backup/sealed_stream.hpp"

namespace {

using fuzz::require;
using internal::backup::EntryType;
using internal::backup::Manifest;

bool cleanName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

void checkAccepted(const Manifest& manifest) {
    std::set<std::string> folders;
    std::set<std::string> files;
    for (const auto& entry : manifest.entries) {
        require(cleanName(entry.name), "an accepted entry has a clean relative name", entry.name);
        require(entry.name == "record/.velun-config.json" || entry.name == "install" ||
                    entry.name.starts_with("install/") || entry.name.starts_with("volumes/"),
                "an accepted entry lies in one of the archive's trees", entry.name);
        const bool treeRoot =
            entry.name == "record/.velun-config.json" || entry.name == "install" ||
            (entry.name.starts_with("volumes/") && entry.name.find('/', 8) == std::string::npos);
        // Below a tree's root the parent was an earlier folder.
        if (!treeRoot)
            require(folders.contains(entry.name.substr(0, entry.name.rfind('/'))),
                    "an accepted entry comes after its folder", entry.name);
        if (entry.type == EntryType::Symlink)
            require(!entry.target.empty() && entry.target.front() != '/', "an accepted link is relative",
                    entry.target);
        if (entry.type == EntryType::Hardlink)
            require(files.contains(entry.target), "an accepted hard link names an earlier file",
                    entry.target);
        if (entry.type == EntryType::Directory) folders.insert(entry.name);
        if (entry.type == EntryType::File) files.insert(entry.name);
    }
    auto again = internal::backup::parseManifest(internal::backup::manifestToJson(manifest));
    require(again.has_value() && *again == manifest, "an accepted manifest reads back to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        auto parsed = internal::backup::parseManifest(bytes);
        if (!parsed) {
            require(!parsed.error().message().empty(), "a refused manifest says why");
            return 0;
        }
        // Names need not be UTF-8 to be kept; what cannot be written as JSON is refused, not mangled.
        std::string text;
        try {
            text = internal::backup::manifestToJson(*parsed);
        } catch (...) {
            return 0;
        }
        auto again = internal::backup::parseManifest(text);
        require(again.has_value() && *again == *parsed, "a parsed manifest reads back to itself", text);
        return 0;
    }
    const std::string sealed = data[0] & 2 ? internal::backup::sealedArchiveOf(bytes) : std::string();
    auto manifest = internal::backup::verifyArchiveBytes(data[0] & 2 ? std::string_view(sealed) : bytes);
    if (!manifest) {
        require(!manifest.error().message().empty(), "a refused archive says why");
        return 0;
    }
    checkAccepted(*manifest);
    return 0;
}
