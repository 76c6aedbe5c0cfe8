// Process-wide set-up of the HTTP client, which must happen once and before
// threads use it: loading the download module does it.
#include "internal/downloader/downloader.hpp"
#include "internal/http/loader.hpp"

namespace internal::downloader {

void initialize() {
    // A module that cannot be loaded is reported by the first download instead.
    (void)http::downloadModule();
}

}  // namespace internal::downloader
