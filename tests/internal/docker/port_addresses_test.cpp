// Docker's ports text read into host ports, and the addresses a browser opens.
#include "internal/docker/port_addresses.hpp"

#include <gtest/gtest.h>

namespace internal::docker {
namespace {

TEST(ListedPorts, EveryPublishedEntryIsReadAndTheRestLeftOut) {
    EXPECT_EQ(listedPorts("0.0.0.0:8080->80/tcp, [::]:8080->80/tcp, 9000/tcp, 127.0.0.1:5353->53/udp, "
                          ":::8443->443/tcp, *:7000->70/tcp, 0.0.0.0:6000-6001->6000-6001/tcp, "
                          "nonsense->x, 0.0.0.0:99999->1/tcp, host:x->1/tcp"),
              (std::vector<ListedPort>{{"0.0.0.0", 8080, "tcp"},
                                       {"::", 8080, "tcp"},
                                       {"127.0.0.1", 5353, "udp"},
                                       {"::", 8443, "tcp"},
                                       {"*", 7000, "tcp"},
                                       {"0.0.0.0", 6000, "tcp"}}));
    EXPECT_TRUE(listedPorts("").empty());
}

TEST(ListedPorts, EachTcpPortOpensOnceAtTheAddressItIsBoundTo) {
    EXPECT_EQ(browserAddresses("0.0.0.0:8080->80/tcp, [::]:8080->80/tcp, 0.0.0.0:443->443/tcp, "
                               "127.0.0.1:5353->53/udp, 127.0.0.2:80->80/tcp, [::1]:9000->9000/tcp",
                               "192.0.2.7"),
              (std::vector<std::string>{"http://192.0.2.7:8080/", "https://192.0.2.7/", "http://127.0.0.2/",
                                        "http://[::1]:9000/"}));
    EXPECT_EQ(browserAddresses("*:8443->443/tcp", "2001:db8::1"),
              (std::vector<std::string>{"https://[2001:db8::1]:8443/"}));
}

}  // namespace
}  // namespace internal::docker
