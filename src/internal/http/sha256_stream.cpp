// The incremental SHA-256 of the module's table, owned as a C++ object.
#include "internal/http/sha256_stream.hpp"

#include <utility>

#include "internal/http/loader.hpp"

namespace internal::http {

using common::fail;

namespace {

constexpr const char* kDigestFailure = "could not compute a SHA-256 digest";

}  // namespace

common::Result<Sha256Stream> Sha256Stream::begin() {
    // The digest needs no HTTP client: the module is loaded but not set up for it.
    auto module = loadedModule();
    if (!module) return fail(module.error());
    VelunSha256State* state = (*module)->sha256Begin();
    if (state == nullptr) return fail("could not start a SHA-256 digest");
    return Sha256Stream(*module, state);
}

Sha256Stream::Sha256Stream(Sha256Stream&& other) noexcept
    : module_(other.module_), state_(std::exchange(other.state_, nullptr)), failed_(other.failed_) {}

Sha256Stream& Sha256Stream::operator=(Sha256Stream&& other) noexcept {
    if (this != &other) {
        if (state_ != nullptr) module_->sha256End(state_);
        module_ = other.module_;
        state_ = std::exchange(other.state_, nullptr);
        failed_ = other.failed_;
    }
    return *this;
}

Sha256Stream::~Sha256Stream() {
    if (state_ != nullptr) module_->sha256End(state_);
}

common::Result<void> Sha256Stream::update(std::string_view bytes) {
    if (failed_ || module_->sha256Update(state_, bytes.data(), bytes.size()) != 0) {
        failed_ = true;
        return fail(kDigestFailure);
    }
    return {};
}

common::Result<Sha256Stream::Digest> Sha256Stream::finish() {
    Digest digest{};
    if (failed_ || module_->sha256Final(state_, digest.data()) != 0) {
        failed_ = true;
        return fail(kDigestFailure);
    }
    return digest;
}

}  // namespace internal::http
