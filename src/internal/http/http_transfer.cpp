// One GET through libcurl: one easy handle per request, nothing shared between calls.
#include <curl/curl.h>

#include <memory>

#include "build_settings.hpp"
#include "internal/http/module_parts.hpp"

namespace internal::http {
namespace {

// A connection that cannot be made in this time is given up.
constexpr long kConnectTimeoutSeconds = 30;
// A transfer slower on average than the build's minimum speed over this long is
// aborted: a server that stops, or drips a byte now and then, ends here.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 10;
// Larger reads than libcurl's 16 KiB default keep a big download near the speed of the curl tool.
constexpr long kReceiveBufferBytes = 128 * 1024;

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

struct Transfer {
    CURL* handle;
    VelunBodySink sink;
    void* context;
    bool statusRefused = false;
    bool stoppedBySink = false;
};

size_t receiveBody(char* data, size_t size, size_t count, void* userData) {
    auto* transfer = static_cast<Transfer*>(userData);
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        // Only a 200 body is wanted; stop here instead of reading an error page.
        transfer->statusRefused = true;
        return 0;
    }
    const size_t length = size * count;
    if (transfer->sink(transfer->context, data, length) != 0) {
        transfer->stoppedBySink = true;
        return 0;
    }
    return length;
}

void configure(CURL* handle, const char* url, const char* userAgent, Transfer& transfer, char* errorText) {
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A listing or a redirect must not be able to reach file://, ftp:// or the like.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Signals belong to the program; libcurl must not install handlers or use alarm().
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, build_settings::kTransferMinBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // However fast it goes, no request may run longer than this in all.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, build_settings::kTransferTimeLimitSeconds);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
}

}  // namespace

int httpGet(const char* url, const char* userAgent, VelunBodySink sink, void* context, long* status,
            char* error, size_t errorSize) {
    *status = 0;
    CurlHandle handle(curl_easy_init());
    if (!handle) {
        copyError("cannot create an HTTP client", error, errorSize);
        return kVelunGetFailed;
    }

    Transfer transfer{handle.get(), sink, context};
    char errorText[CURL_ERROR_SIZE] = {};
    configure(handle.get(), url, userAgent, transfer, errorText);
    const CURLcode code = curl_easy_perform(handle.get());

    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, status);
    if (transfer.stoppedBySink) return kVelunGetStoppedBySink;
    if (transfer.statusRefused) return kVelunGetDone;
    if (code != CURLE_OK) {
        copyError(errorText[0] != '\0' ? errorText : curl_easy_strerror(code), error, errorSize);
        return kVelunGetFailed;
    }
    return kVelunGetDone;
}

}  // namespace internal::http
