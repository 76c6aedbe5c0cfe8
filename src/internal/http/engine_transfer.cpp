// One request to the Docker engine's API over its Unix socket, through
// libcurl's multi interface so that a descriptor of the caller's can end it
// at any moment, even while the engine is silent.
#include <curl/curl.h>
#include <poll.h>

#include <cstring>
#include <memory>

#include "internal/http/module_parts.hpp"

namespace internal::http {
namespace {

// Large reads keep a volume's stream near the speed of the socket itself.
constexpr long kReceiveBufferBytes = 512 * 1024;
// How long one wait for the socket or the stop descriptor may last before
// libcurl's own clocks (the stall limit) are looked at again.
constexpr int kPollMilliseconds = 1000;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Exchange {
    CURL* handle;
    VelunEngineSink sink;
    void* context;
    bool stoppedBySink = false;
};

size_t receive(char* data, size_t size, size_t count, void* userData) {
    auto* exchange = static_cast<Exchange*>(userData);
    long status = 0;
    curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
    const size_t length = size * count;
    if (exchange->sink(exchange->context, status, data, length) != 0) {
        exchange->stoppedBySink = true;
        return 0;
    }
    return length;
}

bool stopAsked(int fd) {
    if (fd < 0) return false;
    pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&watched, 1, 0) > 0 && watched.revents != 0;
}

}  // namespace

int engineRequest(const VelunEngineRequest* request, VelunEngineSink sink, void* context, long* status,
                  char* error, size_t errorSize) {
    *status = 0;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        copyError("cannot create an HTTP client", error, errorSize);
        return kVelunGetFailed;
    }
    CURL* handle = easy.get();
    Exchange exchange{handle, sink, context};
    char errorText[CURL_ERROR_SIZE] = {};
    // The host part is never resolved: the socket is the address.
    const std::string url = std::string("http://docker") + request->target;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_UNIX_SOCKET_PATH, request->socketPath);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, request->connectTimeoutMilliseconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, request->stallSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request->timeoutMilliseconds);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (std::strcmp(request->method, "POST") == 0) {
        headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request->body != nullptr ? request->bodyLength : 0));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request->body != nullptr ? request->body : "");
    } else if (std::strcmp(request->method, "GET") != 0) {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request->method);
    }

    curl_multi_add_handle(multi.get(), handle);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (const CURLMcode step = curl_multi_perform(multi.get(), &running); step != CURLM_OK) {
            copyError(curl_multi_strerror(step), error, errorSize);
            curl_multi_remove_handle(multi.get(), handle);
            return kVelunGetFailed;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            break;
        }
        curl_waitfd stop{.fd = request->stopFd, .events = CURL_WAIT_POLLIN, .revents = 0};
        const unsigned extra = request->stopFd >= 0 ? 1 : 0;
        curl_multi_poll(multi.get(), extra != 0 ? &stop : nullptr, extra, kPollMilliseconds, nullptr);
        if (stopAsked(request->stopFd)) {
            curl_multi_remove_handle(multi.get(), handle);
            return kVelunGetStoppedBySink;
        }
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, status);
    curl_multi_remove_handle(multi.get(), handle);
    if (exchange.stoppedBySink) return kVelunGetStoppedBySink;
    if (result == CURLE_COULDNT_CONNECT) return kVelunGetNotConnected;
    if (result != CURLE_OK) {
        copyError(errorText[0] != '\0' ? errorText : curl_easy_strerror(result), error, errorSize);
        return kVelunGetFailed;
    }
    return kVelunGetDone;
}

}  // namespace internal::http
