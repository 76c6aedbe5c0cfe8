// Fuzz target: what a backup's Compose file asks of the host, read before a
// restore. Input: the whole file. Any bytes give an answer, never a crash nor
// a hang; every item of it is escaped and capped; the same bytes give the same
// answer; and a service asking to be privileged, put in front of the input as
// a document of its own, is always seen, whatever follows it.
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "internal/backup/compose_requests.hpp"
#include "internal/common/printable.hpp"

namespace {

using fuzz::require;
using internal::backup::ComposeRequests;

// An item is shown as it is: escaped already, and no longer than a line of the question.
void requireShown(const ComposeRequests& asks) {
    for (const auto* list : {&asks.images, &asks.privileged, &asks.hostPaths, &asks.hostNamespaces,
                             &asks.devices, &asks.capabilities, &asks.securityOptions, &asks.unread})
        for (const std::string& item : *list) {
            require(internal::common::printable(item) == item, "an item is escaped", item);
            require(item.size() < 4096, "an item is capped", item);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ComposeRequests asks = internal::backup::composeRequests(text);
    requireShown(asks);
    require(internal::backup::composeRequests(text) == asks, "the same bytes give the same answer");
    const std::string text2 = internal::backup::composeRequestsText(asks);
    require(internal::common::printable(text2, internal::common::LineFeeds::Keep) == text2,
            "the question's lines are escaped");

    // A privileged service in front, and the input in a block of its own under it.
    std::string asked = "services:\n  first:\n    privileged: true\n  second:\n    command: |\n";
    for (std::string_view rest = text; !rest.empty();) {
        const auto end = rest.find('\n');
        asked += "      " + std::string(rest.substr(0, end)) + "\n";
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    const ComposeRequests front = internal::backup::composeRequests(asked);
    requireShown(front);
    const bool seen = !front.privileged.empty() && front.privileged.front() == "first";
    const bool unreadable =
        !front.unread.empty() && front.unread.front().starts_with("the file cannot be read: ");
    require(seen || unreadable, "a privileged service in front is seen, or the file is said unreadable");
    return 0;
}
