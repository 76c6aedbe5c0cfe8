// The values the installation's environment files hold, masked wherever else
// they turn up in a diagnostics bundle, whatever key they stand under: in a
// container's label, a command line, a log, docker info. A service may quote
// its password under any name, or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace internal::diagnostics {

// Shorter values ("1", "true", "en") are ordinary words elsewhere; masking them would mask the bundle.
inline constexpr std::size_t kShortestKnownValue = 6;

// The values of an environment file's assignments ("NAME=value", "export NAME=value"), unquoted,
// without a trailing comment; those shorter than kShortestKnownValue left out.
std::vector<std::string> environmentValues(std::string_view text);

class KnownValues {
public:
    // Each value in the forms it takes on its way: raw, percent-encoded (with
    // upper- or lower-case digits, a space as "+" too), escaped as JSON writes
    // it (Go's encoder included, which escapes "<", ">" and "&"), and base64 with
    // either alphabet at each of the three places a value can start inside a
    // longer encoded text (what is certain of it there: the characters made of
    // its bytes alone).
    explicit KnownValues(const std::vector<std::string>& values);

    // `text` with every form of every value written as the mask, the longest
    // form first where two overlap; `masked` counts how many were.
    std::string mask(std::string_view text, std::size_t& masked) const;

    bool empty() const { return forms_.empty(); }

private:
    std::vector<std::string> forms_;  // longest first
    // For each pair of first bytes, the forms that begin with it, longest first.
    std::vector<std::vector<std::uint32_t>> byFirstBytes_;
};

// Every value the installation's .env and velun.env in `installDir` hold (a
// file that cannot be read, or is larger than a few megabytes, adds none).
KnownValues environmentFileValues(const std::string& installDir);

}  // namespace internal::diagnostics
