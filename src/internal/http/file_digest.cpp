// SHA-256 and git's blob id through OpenSSL's EVP interface, streaming a file in blocks.
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include "internal/http/module_parts.hpp"

namespace internal::http {

int sha256OfDescriptor(int fd, unsigned char digest[32]) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return -1;

    std::array<unsigned char, 64 * 1024> block{};
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(got)) != 1) return -1;
    }
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 32) return -1;
    return 0;
}

}  // namespace internal::http

namespace internal::http {

int gitBlobSha1OfDescriptor(int fd, unsigned long long size, unsigned char digest[20]) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1) return -1;
    // The header counts the bytes, so they are counted as they come too: a file
    // that grows or shrinks meanwhile gives no id rather than a wrong one.
    const std::string header = "blob " + std::to_string(size) + '\0';
    if (EVP_DigestUpdate(context.get(), header.data(), header.size()) != 1) return -1;
    std::array<unsigned char, 64 * 1024> block{};
    unsigned long long total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        total += static_cast<unsigned long long>(got);
        if (EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(got)) != 1) return -1;
    }
    unsigned int length = 0;
    if (total != size || EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 20) return -1;
    return 0;
}

}  // namespace internal::http
