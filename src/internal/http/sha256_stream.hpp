// SHA-256 of bytes handed over piece by piece, computed by the download module
// (OpenSSL's code) through its table: a program hashes a stream at OpenSSL's
// speed without linking libcrypto itself.
#pragma once

#include <array>
#include <string_view>

#include "internal/common/error.hpp"
#include "internal/http/module_abi.hpp"

namespace internal::http {

class Sha256Stream {
public:
    using Digest = std::array<unsigned char, 32>;

    // A fresh digest. Fails with the loader's reason when the module cannot be
    // loaded, or "could not start a SHA-256 digest" when it gives no state.
    static common::Result<Sha256Stream> begin();

    Sha256Stream(Sha256Stream&& other) noexcept;
    Sha256Stream& operator=(Sha256Stream&& other) noexcept;
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    ~Sha256Stream();

    // A failed update leaves a digest that is of no use: finish() fails too.
    common::Result<void> update(std::string_view bytes);
    // The digest of the bytes since the start or the last finish(); starts afresh.
    common::Result<Digest> finish();

private:
    Sha256Stream(const VelunDownloadModule* module, VelunSha256State* state)
        : module_(module), state_(state) {}

    const VelunDownloadModule* module_ = nullptr;
    VelunSha256State* state_ = nullptr;
    bool failed_ = false;
};

}  // namespace internal::http
