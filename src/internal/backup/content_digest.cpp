// The content digests: the module's SHA-256 or nettle's, and the thread that
// computes them while a copy goes on.
#include "internal/backup/content_digest.hpp"

#include <algorithm>
#include <cstdint>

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
    : inline_(engine),
      background_(engine),
      handOff_(kChunk, kHashBuffers, [this](std::string_view bytes) { background_.update(bytes); }) {}

void BackgroundSha256::update(std::string_view bytes) {
    if (!handOff_.threaded()) {
        inline_.update(bytes);
        return;
    }
    // A buffer filled is a buffer handed over.
    handedOver_ = handedOver_ || handOff_.gathered().size() + bytes.size() >= kChunk;
    handOff_.append(bytes);
}

Result<std::string> BackgroundSha256::hex() {
    if (!handOff_.threaded()) return inline_.hex();
    if (!handedOver_) {
        // Nothing went to the thread: it is idle, and this entry is small.
        inline_.update(handOff_.gathered());
        handOff_.dropGathered();
        return inline_.hex();
    }
    handedOver_ = false;
    handOff_.drain();
    return background_.hex();
}

}  // namespace internal::backup
