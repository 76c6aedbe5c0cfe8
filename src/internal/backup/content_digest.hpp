// The SHA-256 of every file a backup holds, as the manifest lists it: computed
// while a copy streams the bytes through, never from a second read.
#pragma once

#include <nettle/sha2.h>

#include <optional>
#include <string>
#include <string_view>

#include "internal/backup/buffer_hand_off.hpp"
#include "internal/common/error.hpp"
#include "internal/http/sha256_stream.hpp"

namespace internal::backup {

using common::Result;

// The download module's SHA-256 (OpenSSL's, with the processor's SHA
// instructions several times faster than nettle's) where the module loads;
// nettle's, which libarchive loads anyway, where it does not. Both give the
// same digest, so a backup made either way restores either way; libcrypto
// reaches the process only with the module, never at the window's start.
class Sha256 {
public:
    enum class Engine {
        Fastest,  // the module's, or nettle's without it
        Nettle,
    };
    explicit Sha256(Engine engine = Engine::Fastest);
    void update(std::string_view bytes);
    // 64 lower-case hex digits; the hasher starts afresh. Fails only when the
    // module's digest failed, which leaves this hasher on nettle's from then on.
    Result<std::string> hex();
    bool usesModule() const { return module_.has_value(); }

private:
    std::optional<http::Sha256Stream> module_;
    bool moduleFailed_ = false;
    sha256_ctx nettle_;
};

// The same digest computed on a thread of its own, so that a copy's reading and
// compressing go on meanwhile. Bytes are gathered into a few buffers of kChunk
// (the queue's bound, and the only memory it adds); an entry smaller than one
// buffer is hashed on the caller's thread, where the hand-over would cost more
// than the digest. Without a thread to be had, it hashes on the caller's.
class BackgroundSha256 {
public:
    explicit BackgroundSha256(Sha256::Engine engine = Sha256::Engine::Fastest);

    void update(std::string_view bytes);
    // Waits for the bytes handed over so far; the hasher starts afresh.
    Result<std::string> hex();

private:
    Sha256 inline_;            // the caller's: small entries, or no thread
    Sha256 background_;        // the thread's, and the caller's once it has drained
    bool handedOver_ = false;  // bytes of the current entry went to the thread
    BufferHandOff handOff_;    // last: its thread, which uses background_, ends first
};

}  // namespace internal::backup
