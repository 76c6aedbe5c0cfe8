// The module's incremental SHA-256 against its one-shot digest of a file, for
// bytes split at the points where a block-wise digest goes wrong if it does:
// around SHA-256's 64-byte blocks and the padding's 56-byte boundary, in empty
// pieces, and in one piece per byte.
#include "internal/http/sha256_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/common/unique_fd.hpp"
#include "internal/http/loader.hpp"
#include "support/temp_dir.hpp"

namespace {

using internal::http::Sha256Stream;

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    unsigned value = 7;
    for (char& byte : bytes) {
        value = value * 1103515245u + 12345u;
        byte = static_cast<char>(value >> 16);
    }
    return bytes;
}

// The one-shot digest the module gives a file holding `bytes`.
Sha256Stream::Digest oneShot(const std::string& bytes) {
    test_support::TempDir dir;
    test_support::writeFile(dir / "content", bytes);
    internal::common::UniqueFd fd(::open((dir / "content").c_str(), O_RDONLY | O_CLOEXEC));
    Sha256Stream::Digest digest{};
    auto module = internal::http::loadedModule();
    EXPECT_TRUE(module.has_value());
    if (module) {
        EXPECT_EQ((*module)->sha256(fd.get(), digest.data()), 0);
    }
    return digest;
}

TEST(Sha256Stream, EqualsTheOneShotDigestWhereverTheBytesAreSplit) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> cuts;  // where one piece ends and the next begins
    };
    const std::vector<Case> cases = {
        {0, {}},
        {0, {0, 0}},  // empty pieces only
        {3, {1, 2}},
        {55, {54}},  // the last size whose padding fits its one block
        {56, {55}},
        {64, {63}},
        {64, {64}},  // an empty piece after a whole block
        {65, {1, 64}},
        {200, {56, 64, 120, 128, 128}},
        {1000, {}},  // filled in below: a piece per byte
        {(1 << 20) + 13, {1, 65'535, 65'536, 1 << 20}},
    };
    auto stream = Sha256Stream::begin();
    ASSERT_TRUE(stream.has_value()) << stream.error().message();
    for (auto c : cases) {
        const std::string bytes = pattern(c.size);
        if (c.size == 1000)
            for (std::size_t at = 1; at < c.size; ++at) c.cuts.push_back(at);
        // One stream for every case: each finish() must start it afresh.
        std::size_t from = 0;
        for (std::size_t cut : c.cuts) {
            ASSERT_TRUE(stream->update(std::string_view(bytes).substr(from, cut - from)));
            from = cut;
        }
        ASSERT_TRUE(stream->update(std::string_view(bytes).substr(from)));
        auto digest = stream->finish();
        ASSERT_TRUE(digest.has_value()) << digest.error().message();
        EXPECT_EQ(*digest, oneShot(bytes)) << "size " << c.size << ", " << c.cuts.size() << " cuts";
    }
}

TEST(Sha256Stream, GivesTheStandardsDigestOfAbc) {
    auto stream = Sha256Stream::begin();
    ASSERT_TRUE(stream.has_value()) << stream.error().message();
    ASSERT_TRUE(stream->update("ab"));
    ASSERT_TRUE(stream->update("c"));
    const Sha256Stream::Digest expected = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                           0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                           0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    auto digest = stream->finish();
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, expected);
}

}  // namespace
