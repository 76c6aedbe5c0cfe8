// Fuzz target: what the engine writes about the installation's containers, as
// the window and the wait read it. Input: a listing (long field), read both
// as `docker compose ps` and as `docker ps` output, then a `docker stats`
// sample. Whatever is read must keep the readiness verdict consistent, every
// line of progress free of control characters, and every figure for the
// table a short plain text.
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "internal/docker/container_stats.hpp"
#include "internal/docker/containers.hpp"
#include "internal/docker/readiness.hpp"

namespace {

using fuzz::require;
using namespace internal::docker;

bool hasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool isShortPlainText(const std::string& figure) {
    if (figure.size() > kStatsFigureLimit) return false;
    for (unsigned char c : figure)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

void checkReadiness(const std::vector<ContainerInfo>& containers, const std::string& input) {
    const Readiness readiness = assessReadiness(containers);
    require(readiness.services.size() <= containers.size(), "no more services than containers", input);
    require(readiness.readyCount() <= static_cast<int>(readiness.services.size()),
            "no more services ready than there are", input);
    require(readiness.ready() == (readiness.waiting().empty()), "ready exactly when nothing is waited for",
            input);
    for (const auto& service : readiness.services)
        require(!(service.stopped && service.ready), "a service stopped for good is never ready", input);
    require(!hasControlCharacter(progressLine(readiness)), "the progress line holds no control character",
            input);
    for (const auto& container : containers) require(exitStatusOf(container.status) >= -1, "an exit status");
}

void checkStats(const std::string& sample, const std::vector<ContainerInfo>& containers) {
    const auto stats = parseContainerStats(sample);
    for (const auto& entry : stats) {
        require(!entry.id.empty() || !entry.name.empty(), "every sample names its container", sample);
        require(isShortPlainText(entry.cpu) && isShortPlainText(entry.memory),
                "every figure is a short plain text", sample);
        for (unsigned char c : entry.id)
            require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "an ID is lower-case hex", sample);
    }
    for (const auto& container : containers)
        if (const ContainerStats* found = statsOf(container, stats))
            require(found >= stats.data() && found < stats.data() + stats.size(),
                    "a match is one of the sample's", sample);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string listing = input.longField();
    const std::string sample = input.rest();

    std::vector<ContainerInfo> containers;
    for (const auto& parsed : {parseComposePs(listing), parseDockerPs(listing)}) {
        if (!parsed) {
            require(!parsed.error().message().empty(), "a listing that cannot be read says why", listing);
            continue;
        }
        checkReadiness(*parsed, listing);
        containers = *parsed;
    }
    checkStats(sample, containers);
    return 0;
}
