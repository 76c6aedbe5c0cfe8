// The spellings a text takes on its way through URLs and headers: percent-
// encoding and base64. What masks a secret must know them all.
#pragma once

#include <string>
#include <string_view>

namespace internal::common {

// Every byte but letters, digits and "-", "_", ".", "~" as "%HH" with upper-case digits.
std::string percentEncoded(std::string_view text);

// RFC 4648's base64 with the standard alphabet, padded with "=".
std::string base64Encoded(std::string_view bytes);

}  // namespace internal::common
