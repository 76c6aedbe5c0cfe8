// httpGet through the download module, which holds libcurl.
#include "internal/http/http_get.hpp"

#include <optional>

#include "build_settings.hpp"
#include "internal/http/loader.hpp"

namespace internal::http {
namespace {

using common::fail;

struct SinkCall {
    const BodySink* sink;
    std::optional<common::Error> error;
};

int passToSink(void* context, const char* data, size_t length) {
    auto* call = static_cast<SinkCall*>(context);
    if (auto taken = (*call->sink)(std::string_view(data, length)); !taken) {
        call->error = std::move(taken.error());
        return 1;
    }
    return 0;
}

}  // namespace

Result<long> httpGet(const std::string& url, const BodySink& sink) {
    auto module = downloadModule();
    if (!module) return fail(module.error());

    SinkCall call{&sink, std::nullopt};
    long status = 0;
    char reason[512] = {};
    const int outcome = (*module)->get(url.c_str(), build_settings::kUserAgent, passToSink, &call, &status,
                                       reason, sizeof reason);
    if (call.error) return fail(std::move(*call.error));
    if (outcome == kVelunGetFailed) return fail("Get \"" + url + "\": " + reason);
    return status;
}

}  // namespace internal::http
