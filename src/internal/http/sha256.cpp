// SHA-256 of a file through the download module, which holds OpenSSL.
#include "internal/http/sha256.hpp"

#include <fcntl.h>

#include <array>
#include <cerrno>

#include "internal/common/unique_fd.hpp"
#include "internal/http/loader.hpp"

namespace internal::http {

using common::Error;
using common::fail;

common::Result<std::string> sha256OfFile(const std::string& path) {
    common::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return fail(Error::fromErrno("open " + path, errno));
    auto module = downloadModule();
    if (!module) return fail(module.error());

    std::array<unsigned char, 32> digest{};
    const int outcome = (*module)->sha256(file.get(), digest.data());
    if (outcome > 0) return fail(Error::fromErrno("read " + path, outcome));
    if (outcome != 0) return fail("sha256 of " + path + ": could not compute the digest");

    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += kHexDigits[byte >> 4];
        hex += kHexDigits[byte & 0x0f];
    }
    return hex;
}

}  // namespace internal::http
