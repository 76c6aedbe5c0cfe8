// How a refused request is told: the status, and for a server's own failure
// what the operator can do about it (nothing here but wait).
#include "internal/downloader/detail.hpp"

namespace internal::downloader {

std::string statusFailure(std::string_view what, long status, std::string_view service) {
    std::string text = std::string(what) + std::to_string(status);
    if (status >= 500) text += " (" + std::string(service) + " did not answer the request; try again later)";
    return text;
}

}  // namespace internal::downloader
