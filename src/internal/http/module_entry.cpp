// The download module's exported entry and its process-wide set-up of libcurl.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "internal/http/module_parts.hpp"

namespace internal::http {

int initializeHttpClient(char* error, size_t errorSize) {
    // libcurl counts its set-ups; the loader calls this once per process.
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code == CURLE_OK) return 0;
    copyError(curl_easy_strerror(code), error, errorSize);
    return 1;
}

void copyError(const char* text, char* error, size_t errorSize) {
    if (errorSize == 0) return;
    const size_t length = std::min(std::strlen(text), errorSize - 1);
    std::memcpy(error, text, length);
    error[length] = '\0';
}

}  // namespace internal::http

extern "C" __attribute__((visibility("default"))) const VelunDownloadModule* velun_download_module(void) {
    using namespace internal::http;
    static constexpr VelunDownloadModule kTable{
        .abiVersion = kVelunDownloadModuleAbi,
        .initialize = initializeHttpClient,
        .get = httpGet,
        .sha256 = sha256OfDescriptor,
        .probe = probeHttps,
        .gitBlobSha1 = gitBlobSha1OfDescriptor,
        .sha256Begin = beginSha256,
        .sha256Update = updateSha256,
        .sha256Final = finalSha256,
        .sha256End = endSha256,
        .engineRequest = engineRequest,
    };
    return &kTable;
}
