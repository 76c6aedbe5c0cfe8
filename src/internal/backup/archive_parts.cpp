// The rules every archive entry keeps, and the few helpers both directions use.
#include "internal/backup/archive_parts.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "internal/backup/content_digest.hpp"
#include "internal/backup/engine.hpp"
#include "internal/common/printable.hpp"

namespace internal::backup {

using common::fail;

std::string archiveError(archive* handle) {
    const char* text = archive_error_string(handle);
    return common::printable(text ? text : "unknown archive error");
}

bool isCleanRelativeName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes || name.front() == '/' || name.back() == '/')
        return false;
    if (name.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view element = name.substr(start, end - start);
        if (element.empty() || element == "." || element == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string rootOf(std::string_view name) {
    if (name == kRecordEntry) return std::string(kRecordEntry);
    const std::string_view install = kInstallRoot;
    if (name == install ||
        (name.starts_with(install) && name.size() > install.size() && name[install.size()] == '/'))
        return std::string(install);
    const std::string volumes = std::string(kVolumesRoot) + "/";
    if (!name.starts_with(volumes)) return {};
    const std::string_view rest = name.substr(volumes.size());
    const std::string_view volume = rest.substr(0, rest.find('/'));
    if (!isVolumeName(volume)) return {};
    return volumes + std::string(volume);
}

bool symlinkStaysInside(std::string_view root, std::string_view name, std::string_view target) {
    if (target.empty() || target.front() == '/' || target.size() > kMaxNameBytes ||
        target.find('\0') != std::string_view::npos)
        return false;
    // Depth below the root of the link's own folder, then walk the target.
    std::string_view inside = name.substr(root.size());
    long depth = 0;
    for (char c : inside)
        if (c == '/') ++depth;
    depth -= 1;                   // the link's own name is not a folder
    if (depth < 0) return false;  // the root itself cannot be a link
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        const std::string_view element = target.substr(start, end - start);
        if (element == "..") {
            if (--depth < 0) return false;
        } else if (!element.empty() && element != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

std::string manifestDigestLine(std::string_view manifestText) {
    Sha256 hash;
    hash.update(manifestText);
    auto digest = hash.hex();
    // A digest that could not be computed matches none.
    return (digest ? *digest : std::string("unknown")) + "  " + kManifestName + "\n";
}

Result<void> checkManifestEntries(const Manifest& manifest) {
    std::set<std::string> volumeNames;
    for (const auto& volume : manifest.volumes) {
        if (!isVolumeName(volume.name)) return fail("the archive names a volume that is no volume name");
        if (!volumeNames.insert(volume.name).second) return fail("the archive lists a volume twice");
    }
    // Every name, with its type, as it becomes known in archive order.
    std::map<std::string, EntryType, std::less<>> seen;
    bool record = false;
    for (const auto& entry : manifest.entries) {
        const std::string shown = common::printable(entry.name);
        if (!isCleanRelativeName(entry.name)) return fail("the archive holds an unsafe name: " + shown);
        const std::string root = rootOf(entry.name);
        if (root.empty()) return fail("the archive holds an entry outside its trees: " + shown);
        if (root.starts_with(kVolumesRoot) &&
            !volumeNames.contains(root.substr(std::string(kVolumesRoot).size() + 1)))
            return fail("the archive holds an unlisted volume: " + shown);
        if (seen.contains(entry.name)) return fail("the archive holds an entry twice: " + shown);
        if (entry.name == root) {
            const EntryType expected = root == kRecordEntry ? EntryType::File : EntryType::Directory;
            if (entry.type != expected) return fail("the archive holds a malformed entry: " + shown);
            record = record || root == kRecordEntry;
        } else {
            // A parent must come first, and as a real folder: nothing is ever written through a link.
            const std::string parent = entry.name.substr(0, entry.name.rfind('/'));
            auto found = seen.find(parent);
            if (found == seen.end() || found->second != EntryType::Directory)
                return fail("the archive holds an entry before its folder: " + shown);
        }
        if (entry.type == EntryType::File && entry.size > kMaxEntryBytes)
            return fail("the archive holds an entry too large: " + shown);
        if (entry.type == EntryType::Symlink && !symlinkStaysInside(root, entry.name, entry.target))
            return fail("the archive holds a link pointing outside: " + shown);
        if (entry.type == EntryType::Hardlink) {
            auto target = seen.find(entry.target);
            if (target == seen.end() || target->second != EntryType::File || rootOf(entry.target) != root ||
                root == kRecordEntry)
                return fail("the archive holds a link pointing outside: " + shown);
        }
        seen.emplace(entry.name, entry.type);
    }
    if (!record) return fail("the archive holds no installation record");
    if (!seen.contains(kInstallRoot)) return fail("the archive holds no installation directory");
    for (const auto& volume : volumeNames)
        if (!seen.contains(std::string(kVolumesRoot) + "/" + volume))
            return fail("the archive lacks volume " + common::printable(volume));
    return {};
}

}  // namespace internal::backup
