// The background digest against nettle's one-shot, across the sizes where its
// hand-over changes: small entries hashed on the caller's thread, entries
// filling one buffer exactly, and entries longer than all its buffers
// together; one hasher reused for entry after entry, as a copy does. Both
// engines: the download module's, and nettle's that stands in without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "internal/backup/archive_parts.hpp"
#include "internal/backup/content_digest.hpp"

namespace backup_tests {
namespace {

using internal::backup::BackgroundSha256;
using internal::backup::kChunk;
using internal::backup::Sha256;

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned value = seed;
    for (char& byte : bytes) {
        value = value * 1103515245u + 12345u;
        byte = static_cast<char>(value >> 16);
    }
    return bytes;
}

TEST(BackgroundDigest, UsesTheModuleWhereItLoads) {
    // The tests sit where the programs do, so the module is found beside them.
    EXPECT_TRUE(Sha256().usesModule());
    EXPECT_FALSE(Sha256(Sha256::Engine::Nettle).usesModule());
}

TEST(BackgroundDigest, MatchesAPlainDigestForEverySizeAndPieceLength) {
    struct Case {
        std::size_t size;
        std::size_t piece;  // how the copy hands the bytes over
    };
    const std::vector<Case> cases = {
        {0, 1},
        {1, 1},
        {kChunk - 1, 64 * 1024},
        {kChunk, kChunk},
        {kChunk + 1, 7777},
        {5 * kChunk + 3, 3 * kChunk},  // more than all buffers together in one piece
        {3, 1},                        // small again after large ones: back on the caller's thread
        {2 * kChunk, 64 * 1024},
    };
    for (const auto engine : {Sha256::Engine::Fastest, Sha256::Engine::Nettle}) {
        BackgroundSha256 hash(engine);
        unsigned seed = 1;
        for (const auto& c : cases) {
            const std::string bytes = pattern(c.size, seed++);
            for (std::size_t at = 0; at < bytes.size(); at += c.piece)
                hash.update(std::string_view(bytes).substr(at, c.piece));
            const auto digest = hash.hex();
            ASSERT_TRUE(digest.has_value()) << digest.error().message();
            EXPECT_EQ(*digest, sha256Hex(bytes))
                << "size " << c.size << ", pieces of " << c.piece
                << (engine == Sha256::Engine::Nettle ? ", nettle's" : ", the module's");
        }
    }
}

}  // namespace
}  // namespace backup_tests
