// Fuzz target: the checks that stand between the record and the system: the
// guard before the installation directory is deleted or moved, and the address
// and domain checks before a line goes into the hosts file. Input: a path, an
// address and a domain (short fields each). Whatever passes holds no NUL or
// other control character, so the bytes checked are exactly the bytes the
// system call or the file receives, and they mean what the model says.
#include <arpa/inet.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "internal/common/environment.hpp"
#include "internal/hosts/block.hpp"
#include "internal/hosts/input_checks.hpp"
#include "workflows/installation_directory.hpp"

namespace {

using fuzz::require;

// The guard refuses the home directory: one the model knows, which does not exist.
constexpr const char* kHome = "/velun-fuzz-home/ZiruRuvez";

bool hasControlCharacter(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The elements of a path as the kernel resolves it lexically: no empty or "."
// elements, ".." taking its parent away (and staying at the root).
std::vector<std::string> normalElements(std::string_view path) {
    std::vector<std::string> elements;
    const bool absolute = path.starts_with('/');
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view element = path.substr(begin, end - begin);
        if (element == "..") {
            if (!elements.empty() && elements.back() != "..")
                elements.pop_back();
            else if (!absolute)
                elements.emplace_back(element);
        } else if (!element.empty() && element != ".") {
            elements.emplace_back(element);
        }
        begin = end + 1;
    }
    return elements;
}

void checkPathGuard(const std::string& path) {
    const auto allowed = workflows::checkInstallationPath(path);
    if (!allowed) {
        require(allowed.error().message().starts_with("refusing to delete"), "a refusal says so",
                allowed.error().message());
        return;
    }
    require(!hasControlCharacter(path), "a path that passes the guard holds no NUL or control character",
            path);
    // What the system call receives: the bytes up to the first NUL.
    const std::string received = path.c_str();
    require(received == path, "the guarded path is exactly what the system call receives", path);
    const std::vector<std::string> elements = normalElements(received);
    require(!elements.empty() && elements.back() == "ZiruRuvez",
            "a path that passes the guard names a ZiruRuvez directory", path);
    require(elements != normalElements(kHome) || !received.starts_with('/'), "the home directory is refused",
            path);
}

void checkAddress(const std::string& address) {
    if (!internal::hosts::checkIpAddress(address)) return;
    require(!hasControlCharacter(address), "an address that passes holds no NUL or control character",
            address);
    unsigned char parsed[sizeof(struct in6_addr)];
    require(::inet_pton(AF_INET, address.c_str(), parsed) == 1 ||
                ::inet_pton(AF_INET6, address.c_str(), parsed) == 1,
            "an address that passes is an IPv4 or IPv6 address", address);
}

// The domain check has an exact model: a host name of at most 243 bytes (so
// that "api-minio." before it stays within 253), dot-separated labels of 1 to 63
// letters, digits and hyphens, none at a label's ends, the last label not all
// digits, and not localhost. A refusal says what to type instead.
bool isHostNameModel(std::string_view domain) {
    if (domain.empty() || domain.size() > 243) return false;
    std::string lower;
    std::string_view label;
    size_t begin = 0;
    for (;;) {
        const size_t dot = domain.find('.', begin);
        label = domain.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        if (dot == std::string_view::npos) break;
        begin = dot + 1;
    }
    bool allDigits = true;
    for (char c : label) allDigits = allDigits && std::isdigit(static_cast<unsigned char>(c));
    for (char c : domain) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !allDigits && lower != "localhost";
}

void checkDomain(const std::string& domain) {
    const bool hostName = isHostNameModel(domain);
    const auto valid = internal::hosts::checkBaseDomain(domain);
    require(valid.has_value() == hostName, hostName ? "a host name passes" : "anything else is refused",
            domain);
    if (!valid) {
        require(valid.error().message().ends_with(internal::hosts::kBaseDomainHint),
                "a refusal says what to type", valid.error().message());
        require(!hasControlCharacter(valid.error().message()), "a refusal shows the value escaped",
                valid.error().message());
    }
}

// An address and a domain that both pass make one hosts line that holds no marker.
void checkEntryLine(const std::string& address, const std::string& domain) {
    if (!internal::hosts::checkIpAddress(address) || !internal::hosts::checkBaseDomain(domain)) return;
    const std::string line = internal::hosts::entryLine(domain, address);
    require(line.find_first_of(std::string_view("\n\r\0", 3)) == std::string::npos, "the entry is one line",
            line);
    require(line.find("# VELUN") == std::string::npos, "the entry holds no block marker", line);
    require(line.starts_with(address + " "), "the entry starts with the address", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool homeSet = (internal::common::setEnvironmentVariable("HOME", kHome), true);
    (void)homeSet;
    fuzz::FuzzInput input(data, size);
    const std::string path = input.shortField();
    const std::string address = input.shortField();
    const std::string domain = input.shortField();
    checkPathGuard(path);
    checkAddress(address);
    checkDomain(domain);
    checkEntryLine(address, domain);
    return 0;
}
