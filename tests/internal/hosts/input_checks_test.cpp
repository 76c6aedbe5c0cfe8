// The check of the base domain and the IP address: what passes, and for each
// kind of mistake an operator makes, the reason the refusal gives.
#include "internal/hosts/input_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/common/printable.hpp"

namespace {

using internal::hosts::checkBaseDomain;
using internal::hosts::checkHostsValues;
using internal::hosts::checkIpAddress;
using internal::hosts::kBaseDomainHint;
using internal::hosts::kIpAddressHint;
using namespace std::string_literals;

const std::string kLabel63(63, 'b');
// With "api-minio." before it, 253 bytes: the longest name a host name may be.
const std::string kLongest = std::string(60, 'a') + "." + std::string(60, 'a') + "." + std::string(60, 'a') +
                             "." + std::string(60, 'a');

// A refusal names the value, says why, and ends with what to type instead; the value shown escaped.
void expectRefusal(const internal::common::Result<void>& valid, const std::string& start,
                   const std::string& reason, std::string_view hint) {
    ASSERT_FALSE(valid) << reason;
    const std::string& message = valid.error().message();
    EXPECT_TRUE(message.starts_with(start)) << message;
    EXPECT_NE(message.find(reason), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("; " + std::string(hint))) << message;
    EXPECT_FALSE(internal::common::holdsControlCharacter(message)) << "shown escaped: " << message;
}

TEST(BaseDomain, HostNamesPass) {
    for (const std::string& domain :
         {"example.org"s, "velun"s, "Velun-1.TEST"s, "1velun.example"s, "xn--bcher-kva.example"s,
          "localhost.test"s, kLabel63 + ".test", kLongest})
        EXPECT_TRUE(checkBaseDomain(domain)) << domain << ": " << checkBaseDomain(domain).error().message();
}

TEST(BaseDomain, EachMistakeIsNamedAndSaysWhatToType) {
    struct Case {
        std::string domain;
        std::string reason;
    } cases[] = {
        {"", "it is empty"},
        {"https://tour.test/", "it holds a scheme such as https://"},
        {"http://tour.test", "it holds a scheme such as https://"},
        {"tour.test/", "it holds a path (\"/\")"},
        {"tour.test/admin", "it holds a path (\"/\")"},
        {"tour.test:8443", "it holds a port (\":\")"},
        {"tour test", "it holds a blank or a control character"},
        {"tour.test ", "it holds a blank or a control character"},
        {"tour.test\n1.2.3.4 bank.example", "it holds a blank or a control character"},
        {"tour.test\0evil"s, "it holds a blank or a control character"},
        {".tour.test", "it begins or ends with a dot"},
        {"tour.test.", "it begins or ends with a dot"},
        {"tour..test", "it holds two dots in a row"},
        {"tour_test.org", "it holds \"_\"; only letters, digits, hyphens and dots may"},
        {"tour#.test", "it holds \"#\"; only letters, digits, hyphens and dots may"},
        {"*.tour.test", "it holds \"*\"; only letters, digits, hyphens and dots may"},
        {"t\xC3\xA9st.org", "it holds a character outside ASCII; only letters, digits, hyphens and dots may"},
        {"-tour.test", "its part \"-tour\" begins or ends with a hyphen"},
        {"tour-.test", "its part \"tour-\" begins or ends with a hyphen"},
        {kLabel63 + "b.test", "is longer than 63 characters"},
        {"10.1.2.4", "it reads as an IP address, not a domain name"},
        {"LocalHost", "localhost is the machine's own name"},
        {kLongest + "a", "it is 244 characters long; at most 243 leave room for the names formed from it"},
    };
    for (const Case& c : cases)
        expectRefusal(checkBaseDomain(c.domain), "invalid base domain \"", c.reason, kBaseDomainHint);
}

TEST(IpAddress, OnlyWholeAddressesPass) {
    for (const char* address : {"127.0.0.1", "192.0.2.17", "::1", "fd00::5", "::ffff:192.0.2.1"})
        EXPECT_TRUE(checkIpAddress(address)) << address;
    struct Case {
        std::string address;
        std::string reason;
    } cases[] = {
        {"", "it is empty"},
        {"abc", "it is not an IPv4 or IPv6 address"},
        {"127.0.0.1 evil.test", "it is not an IPv4 or IPv6 address"},
        {"10.0.0", "it is not an IPv4 or IPv6 address"},
        {"10.0.0.256", "it is not an IPv4 or IPv6 address"},
        {"127.0.0.1:80", "it is not an IPv4 or IPv6 address"},
        {"[::1]", "it is not an IPv4 or IPv6 address"},
        {"10.0.0.5\n", "it is not an IPv4 or IPv6 address"},
        {"10.0.0.5\0 evil"s, "it is not an IPv4 or IPv6 address"},
    };
    for (const Case& c : cases)
        expectRefusal(checkIpAddress(c.address), "invalid IP address \"", c.reason, kIpAddressHint);
}

TEST(HostsValues, TheDomainIsNamedFirst) {
    EXPECT_TRUE(checkHostsValues("example.org", "fd00::5"));
    EXPECT_TRUE(checkHostsValues("https://x/", "abc").error().message().starts_with("invalid base domain"));
    EXPECT_TRUE(checkHostsValues("example.org", "abc").error().message().starts_with("invalid IP address"));
}

}  // namespace
