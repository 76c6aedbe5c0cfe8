// One HTTPS request to a pinned address that only asks whether a server answers.
#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

#include "internal/http/module_parts.hpp"

namespace internal::http {
namespace {

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// The status line and headers are all a probe needs: the first piece of a body ends the transfer.
size_t refuseBody(char*, size_t, size_t, void* seenBody) {
    *static_cast<bool*>(seenBody) = true;
    return 0;
}

// A field of the leaf certificate, e.g. "Subject:..." of libcurl's certificate listing.
void copyCertificateField(CURL* handle, std::string_view field, char* into, size_t size) {
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr ||
        info->num_of_certs < 1)
        return;
    for (const curl_slist* item = info->certinfo[0]; item != nullptr; item = item->next) {
        const std::string_view line(item->data);
        if (line.size() > field.size() && line.starts_with(field) && line[field.size()] == ':') {
            copyError(std::string(line.substr(field.size() + 1)).c_str(), into, size);
            return;
        }
    }
}

}  // namespace

int probeHttps(const VelunProbeRequest* request, VelunProbeReport* report, char* error, size_t errorSize) {
    *report = VelunProbeReport{};
    CurlHandle handle(curl_easy_init());
    if (!handle) {
        copyError("cannot create an HTTP client", error, errorSize);
        return 1;
    }
    const std::string host(request->host);
    const std::string address(request->address);
    const std::string port = std::to_string(request->port);
    // libcurl takes an IPv6 address of a pinned name in brackets.
    const std::string pinnedAddress = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    CurlList resolve(curl_slist_append(nullptr, (host + ":" + port + ":" + pinnedAddress).c_str()));
    if (!resolve) {
        copyError("cannot pin the address", error, errorSize);
        return 1;
    }
    const std::string url = "https://" + host + ":" + port + "/";

    bool seenBody = false;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request->userAgent);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // A proxy would resolve the name itself, and the pinned address would not count.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // A fresh installation's certificate is often self-signed; the probe reports it instead of judging it.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request->timeoutMilliseconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request->timeoutMilliseconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, refuseBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &seenBody);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode code = curl_easy_perform(curl);

    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &report->status);
    copyCertificateField(curl, "Subject", report->certificateSubject, sizeof report->certificateSubject);
    copyCertificateField(curl, "Expire date", report->certificateExpiry, sizeof report->certificateExpiry);
    // Any status at all means a server answered, whatever became of the rest of the transfer.
    if (report->status != 0) return 0;
    if (code == CURLE_OK) {
        copyError("no HTTP response", error, errorSize);
        return 1;
    }
    copyError(errorText[0] != '\0' ? errorText : curl_easy_strerror(code), error, errorSize);
    return 1;
}

}  // namespace internal::http
