// The content digests: the module's SHA-256 or nettle's, and the thread that
// computes them while a copy goes on.
#include "internal/backup/content_digest.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "internal/backup/archive_parts.hpp"

namespace internal::backup {
namespace {

using common::fail;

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

Sha256::Sha256(Engine engine) {
    sha256_init(&nettle_);
    // Without the module nothing is lost but speed: nettle's digest is the same.
    if (engine == Engine::Fastest)
        if (auto stream = http::Sha256Stream::begin()) module_.emplace(std::move(*stream));
}

void Sha256::update(std::string_view bytes) {
    if (bytes.empty()) return;
    if (module_) {
        if (!module_->update(bytes)) moduleFailed_ = true;
        return;
    }
    sha256_update(&nettle_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

Result<std::string> Sha256::hex() {
    if (module_) {
        auto digest = module_->finish();
        if (digest && !moduleFailed_) return hexOf(digest->data(), digest->size());
        module_.reset();
        moduleFailed_ = false;
        return fail("could not compute a file's digest");
    }
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&nettle_, sizeof digest, digest);  // also starts afresh
    return hexOf(digest, sizeof digest);
}

BackgroundSha256::BackgroundSha256(Sha256::Engine engine)
    : buffers_(kHashBuffers), inline_(engine), background_(engine) {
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

Result<std::string> BackgroundSha256::hex() {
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
    Result<std::string> digest = std::move(*digest_);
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
        std::optional<Result<std::string>> digest;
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

}  // namespace internal::backup
