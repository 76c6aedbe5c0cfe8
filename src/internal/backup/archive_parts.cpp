// The rules every archive entry keeps, and the few helpers both directions use.
#include "internal/backup/archive_parts.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "internal/backup/content_digest.hpp"
#include "internal/backup/engine.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/common/trusted_path.hpp"

namespace internal::backup {

using common::Error;
using common::fail;
using common::failWrapped;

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

namespace {

// What the system follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

bool isUsableLinkText(std::string_view target) {
    return !target.empty() && target.front() != '/' && target.size() <= kMaxNameBytes &&
           target.find('\0') == std::string_view::npos;
}

// The elements of a link's text still to walk, the next one last.
void pushElements(std::vector<std::string>& pending, std::string_view text) {
    std::vector<std::string> elements;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view element = text.substr(start, end - start);
        if (!element.empty() && element != ".") elements.emplace_back(element);
        start = end + 1;
    }
    pending.insert(pending.end(), elements.rbegin(), elements.rend());
}

}  // namespace

bool TreeLinks::staysInside(std::string_view root, std::string_view name) const {
    if (name.size() <= root.size() + 1 || !name.starts_with(root) || name[root.size()] != '/') return false;
    const auto link = targets_.find(std::string(name));
    if (link == targets_.end() || !isUsableLinkText(link->second)) return false;
    // The folder being walked, below the root: first the link's own.
    std::vector<std::string> here;
    const std::string_view below = name.substr(root.size() + 1);
    pushElements(here, below.substr(0, below.rfind('/') == std::string_view::npos ? 0 : below.rfind('/')));
    std::ranges::reverse(here);
    std::vector<std::string> pending;
    pushElements(pending, link->second);
    int hops = 0;
    while (!pending.empty()) {
        std::string element = std::move(pending.back());
        pending.pop_back();
        if (element == "..") {
            if (here.empty()) return false;
            here.pop_back();
            continue;
        }
        here.push_back(std::move(element));
        std::string path(root);
        for (const auto& part : here) path += "/" + part;
        const auto next = targets_.find(path);
        if (next == targets_.end()) continue;
        // A link on the way: its text goes on from its own folder.
        if (++hops > kMaxLinkHops || !isUsableLinkText(next->second)) return false;
        here.pop_back();
        pushElements(pending, next->second);
    }
    return true;
}

namespace {

// Who may write the archive, or the folder it lies in, may change it between
// the check and the restore: both must be the program's users' own, as the
// record must. `info` is the opened file's own status.
// A sticky folder of a trusted owner (/tmp) lets others add names but never
// rename or remove what is not theirs: an archive of one's own stays as it is.
bool isTrustedStickyFolder(const std::string& folder, const common::TrustedOwners& owners) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           (status.st_mode & S_ISVTX) != 0 && owners.trusts(status.st_uid);
}

Result<void> checkArchiveFolder(const std::string& folder, const common::TrustedOwners& owners) {
    if (isTrustedStickyFolder(folder, owners)) return {};
    return common::checkTrustedPath("backup folder", folder, common::LinkRule::Follow, owners);
}

Result<void> checkArchivePlace(const std::string& path, const struct stat& info) {
    namespace fs = std::filesystem;
    const auto owners = common::TrustedOwners::ofThisProcess();
    if (auto own = common::checkTrustedStatus("backup archive", path, info, owners); !own) return own;
    std::error_code error;
    const std::string given = fs::absolute(path, error).string();
    const std::string folder = common::parentDirectory(error ? path : given);
    if (auto trusted = checkArchiveFolder(folder, owners); !trusted) return trusted;
    // Reached through a link: the folder the file itself lies in counts too.
    const auto real = fs::canonical(path, error);
    if (error) return {};
    const std::string realFolder = common::parentDirectory(real.string());
    if (realFolder == folder) return {};
    return checkArchiveFolder(realFolder, owners);
}

}  // namespace

Result<common::UniqueFd> openTrustedArchive(const std::string& path) {
    const std::string shown = common::printable(path);
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return fail(Error::fromErrno("open " + shown, errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(shown + " is not a backup archive");
    if (auto trusted = checkArchivePlace(path, info); !trusted)
        return failWrapped(
            "", trusted.error(),
            "; copy it into a folder of your own that no one else may write, and use the copy");
    return fd;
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
    // Links are judged with all of them in place, wherever they come in the archive.
    TreeLinks links;
    for (const auto& entry : manifest.entries)
        if (entry.type == EntryType::Symlink) links.add(entry.name, entry.target);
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
        if (entry.type == EntryType::Symlink && !links.staysInside(root, entry.name))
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
