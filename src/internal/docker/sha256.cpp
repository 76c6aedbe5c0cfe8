// SHA-256 through OpenSSL's EVP interface, streaming the file in blocks.
#include "internal/docker/sha256.hpp"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <memory>

namespace internal::docker {

using common::Error;
using common::fail;

common::Result<std::string> sha256OfFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(Error::fromErrno("open " + path, errno));

    // The digest context is released through EVP_MD_CTX_free on each return path below, the
    // failing ones included.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return fail("sha256 of " + path + ": could not set up the digest");

    std::array<char, 64 * 1024> block{};
    // The last read usually comes up short and sets the fail state, yet gcount() still holds its
    // bytes. A file of 100000 bytes gives blocks of 65536 and 34464, then a read of 0 ends the
    // loop. An empty file makes no update and yields the digest of empty input.
    while (file.read(block.data(), block.size()) || file.gcount() > 0) {
        if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(file.gcount())) != 1)
            return fail("sha256 of " + path + ": digest update failed");
    }
    // Reaching the end of the file also stops the loop, so only bad() tells a real read error from
    // a normal finish.
    if (file.bad()) return fail("read " + path + ": read error");

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        return fail("sha256 of " + path + ": could not finish the digest");

    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    // High half of the byte first: 0xa7 becomes "a7", and the 32 bytes of SHA-256 become 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHexDigits[digest[i] >> 4];
        hex += kHexDigits[digest[i] & 0x0f];
    }
    return hex;
}

}  // namespace internal::docker
