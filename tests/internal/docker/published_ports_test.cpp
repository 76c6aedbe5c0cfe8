// The host ports read from Compose's resolved file, however a hostile or odd
// file spells them.
#include "internal/docker/published_ports.hpp"

#include <gtest/gtest.h>

namespace internal::docker {
namespace {

TEST(PublishedPorts, TcpHostPortsOnceEachWhateverTheirSpelling) {
    const std::pair<const char*, std::vector<int>> cases[] = {
        {R"({"services": {
              "caddy": {"ports": [{"target": 443, "published": "443", "protocol": "tcp"},
                                  {"target": 80, "published": 80},
                                  {"target": 443, "published": "443", "protocol": "udp"}]},
              "minio": {"ports": [{"target": 9000, "published": "9000-9001"},
                                  {"target": 9000}, {"target": 1, "published": "443"}]},
              "db": {"image": "postgres"}}})",
         {443, 80, 9000, 9001}},
        {R"({"services": {"a": {"ports": [{"published": "0"}, {"published": "70000"}, {"published": "9-8"},
                                          {"published": "x"}, {"published": true}, "80:80", null]}}})",
         {}},
        {"not json", {}},
        {R"({"services": []})", {}},
        {R"([])", {}},
    };
    for (const auto& [config, expected] : cases) {
        SCOPED_TRACE(config);
        EXPECT_EQ(parsePublishedPorts(config), expected);
    }
    // Every port there is makes no list to name: only the start of the range is kept.
    const auto all = parsePublishedPorts(R"({"services": {"a": {"ports": [{"published": "1-65535"}]}}})");
    ASSERT_EQ(all.size(), 1024u);
    EXPECT_EQ(all.back(), 1024);
}

}  // namespace
}  // namespace internal::docker
