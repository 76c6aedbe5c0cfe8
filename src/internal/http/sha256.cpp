// SHA-256 of a file through the download module, which holds OpenSSL.
#include "internal/http/sha256.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "internal/common/unique_fd.hpp"
#include "internal/http/loader.hpp"

namespace internal::http {

using common::Error;
using common::fail;

namespace {

std::string hexOf(const unsigned char* bytes, std::size_t count) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        hex += kHexDigits[bytes[i] >> 4];
        hex += kHexDigits[bytes[i] & 0x0f];
    }
    return hex;
}

}  // namespace

common::Result<std::string> sha256OfFile(const std::string& path) {
    common::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return fail(Error::fromErrno("open " + path, errno));
    auto module = downloadModule();
    if (!module) return fail(module.error());

    std::array<unsigned char, 32> digest{};
    const int outcome = (*module)->sha256(file.get(), digest.data());
    if (outcome > 0) return fail(Error::fromErrno("read " + path, outcome));
    if (outcome != 0) return fail("sha256 of " + path + ": could not compute the digest");

    return hexOf(digest.data(), digest.size());
}

common::Result<std::string> gitBlobShaOfFile(const std::string& path) {
    common::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return fail(Error::fromErrno("open " + path, errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return fail(Error::fromErrno("stat " + path, errno));
    if (!S_ISREG(status.st_mode)) return fail(path + " is not a regular file");
    auto module = downloadModule();
    if (!module) return fail(module.error());

    std::array<unsigned char, 20> digest{};
    const int outcome =
        (*module)->gitBlobSha1(file.get(), static_cast<unsigned long long>(status.st_size), digest.data());
    if (outcome > 0) return fail(Error::fromErrno("read " + path, outcome));
    if (outcome != 0) return fail("blob id of " + path + ": could not compute the digest");
    return hexOf(digest.data(), digest.size());
}

}  // namespace internal::http
