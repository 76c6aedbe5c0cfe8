// A single HTTP transfer of a file, streamed to disk and never held in memory.
#include <optional>

#include "build_settings.hpp"
#include "internal/downloader/detail.hpp"
#include "internal/downloader/staged_transfer.hpp"
#include "internal/http/http_get.hpp"

namespace internal::downloader {

using common::fail;

Result<StagedFile> transferToStaging(const std::string& url, const std::string& destination) {
    std::optional<StagedFile> staged;
    auto openStaged = [&]() -> Result<void> {
        if (staged) return {};
        auto created = StagedFile::create(destination);
        if (!created) return fail(created.error());
        staged.emplace(std::move(*created));
        return {};
    };

    long long received = 0;
    auto status = http::httpGet(url, [&](std::string_view chunk) -> Result<void> {
        if (auto opened = openStaged(); !opened) return opened;
        // An endless file must not fill the disk; dropping the staged file deletes what came.
        received += static_cast<long long>(chunk.size());
        if (received > build_settings::kDownloadMaxBytes)
            return fail("file too large: more than " + std::to_string(build_settings::kDownloadMaxBytes) +
                        " bytes");
        return staged->write(chunk);
    });
    if (!status) return fail(status.error());
    if (*status != 200) return fail(statusFailure("download failed with status: ", *status, "GitHub"));
    // An empty 200 body never reached the sink, yet it still makes an (empty) file.
    if (auto opened = openStaged(); !opened) return fail(opened.error());
    return std::move(*staged);
}

Result<void> attemptDownload(const std::string& url, const std::string& destination) {
    auto staged = transferToStaging(url, destination);
    if (!staged) return fail(staged.error());
    return staged->commit();
}

}  // namespace internal::downloader
