// Process-wide set-up of libcurl, which must happen once and before threads use it.
#include <curl/curl.h>

#include <mutex>

#include "internal/downloader/downloader.hpp"

namespace internal::downloader {

void initialize() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace internal::downloader
