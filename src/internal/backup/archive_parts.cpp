// The rules every archive entry keeps, and the few helpers both directions use.
#include "internal/backup/archive_parts.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <system_error>
#include <vector>

#include "internal/backup/engine.hpp"
#include "internal/common/printable.hpp"

namespace internal::backup {

using common::fail;

namespace {

std::string hexOf(const unsigned char* digest, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 15]);
    }
    return text;
}

// The buffers a background hasher cycles through: enough for the reader to
// run ahead while the thread hashes, few enough to keep memory small.
constexpr std::size_t kHashBuffers = 4;

}  // namespace

Sha256::Sha256() { sha256_init(&context_); }

void Sha256::update(std::string_view bytes) {
    if (bytes.empty()) return;
    sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

std::string Sha256::hex() {
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context_, sizeof digest, digest);  // also starts afresh
    return hexOf(digest, sizeof digest);
}

BackgroundSha256::BackgroundSha256() : buffers_(kHashBuffers) {
    for (auto& buffer : buffers_) buffer.resize(kChunk);
    try {
        worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        // No thread: every entry is hashed on the caller's.
    }
    for (std::size_t i = 0; i < buffers_.size(); ++i) free_.push_back(i);
}

BackgroundSha256::~BackgroundSha256() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void BackgroundSha256::update(std::string_view bytes) {
    if (!worker_.joinable()) {
        inline_.update(bytes);
        return;
    }
    while (!bytes.empty()) {
        if (!filling_) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !free_.empty(); });
            filling_ = free_.front();
            free_.pop_front();
            filled_ = 0;
        }
        std::string& buffer = buffers_[*filling_];
        const std::size_t taken = std::min(bytes.size(), buffer.size() - filled_);
        std::copy_n(bytes.data(), taken, buffer.data() + filled_);
        filled_ += taken;
        bytes.remove_prefix(taken);
        if (filled_ == buffer.size()) submitFilled();
    }
}

void BackgroundSha256::submitFilled() {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({.buffer = *filling_, .length = filled_, .finish = false});
    }
    changed_.notify_all();
    filling_.reset();
    filled_ = 0;
    handedOver_ = true;
}

std::string BackgroundSha256::hex() {
    if (!worker_.joinable()) return inline_.hex();
    if (!handedOver_) {
        // Nothing went to the thread: it is idle, and this entry is small.
        if (filling_) {
            inline_.update(std::string_view(buffers_[*filling_].data(), filled_));
            {
                std::lock_guard lock(mutex_);
                free_.push_back(*filling_);
            }
            filling_.reset();
            filled_ = 0;
        }
        return inline_.hex();
    }
    if (filling_) submitFilled();
    std::unique_lock lock(mutex_);
    jobs_.push_back({.buffer = 0, .length = 0, .finish = true});
    changed_.notify_all();
    changed_.wait(lock, [&] { return digest_.has_value(); });
    std::string digest = std::move(*digest_);
    digest_.reset();
    handedOver_ = false;
    return digest;
}

void BackgroundSha256::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        const Job job = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        std::optional<std::string> digest;
        if (job.finish)
            digest = background_.hex();
        else
            background_.update(std::string_view(buffers_[job.buffer].data(), job.length));
        lock.lock();
        if (job.finish)
            digest_ = std::move(digest);
        else
            free_.push_back(job.buffer);
        changed_.notify_all();
    }
}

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
