// Secrets kept out of a diagnostics bundle: every value of an environment
// file, and elsewhere every value whose key looks secret (it holds PASSWORD,
// SECRET, TOKEN or KEY, in any case) and the password in a URL.
#pragma once

#include <string>
#include <string_view>

namespace internal::diagnostics {

inline constexpr std::string_view kMask = "********";

// Whether a key names a secret: PASSWORD, SECRET, TOKEN or KEY in it, in any case.
bool isSecretKey(std::string_view key);

// An environment file with every value masked ("NAME=********"); comments and
// blank lines stay, a line that is no assignment is masked whole, and a quoted
// value that runs over several lines is masked to its closing quote.
std::string maskEnvironmentFile(std::string_view text);

// Any other text (Compose files, JSON, logs, the engine's information) with
// the value of every secret-looking key masked, in each form it takes:
// "NAME=value" (an environment line, a Compose list item, inside a JSON
// string), YAML's "name: value" with its block scalars ("name: |" and the
// lines indented under it), JSON's "name": value; and the password of every
// "scheme://user:password@" address.
std::string maskSecrets(std::string_view text);

}  // namespace internal::diagnostics
