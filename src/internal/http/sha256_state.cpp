// The module's incremental SHA-256: an EVP context behind the table's opaque
// state, so the programs hash streamed bytes with OpenSSL's code (the SHA
// instructions where the processor has them) without linking libcrypto.
#include <openssl/evp.h>

#include "internal/http/module_parts.hpp"

namespace internal::http {
namespace {

// The table's opaque state is the EVP context itself: nothing else is kept.
EVP_MD_CTX* contextOf(VelunSha256State* state) { return reinterpret_cast<EVP_MD_CTX*>(state); }

}  // namespace

VelunSha256State* beginSha256() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) return nullptr;
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return nullptr;
    }
    return reinterpret_cast<VelunSha256State*>(context);
}

int updateSha256(VelunSha256State* state, const void* data, size_t length) {
    if (length == 0) return 0;
    return EVP_DigestUpdate(contextOf(state), data, length) == 1 ? 0 : -1;
}

int finalSha256(VelunSha256State* state, unsigned char digest[32]) {
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(contextOf(state), digest, &length) != 1 || length != 32) return -1;
    return EVP_DigestInit_ex(contextOf(state), EVP_sha256(), nullptr) == 1 ? 0 : -1;
}

void endSha256(VelunSha256State* state) { EVP_MD_CTX_free(contextOf(state)); }

}  // namespace internal::http
