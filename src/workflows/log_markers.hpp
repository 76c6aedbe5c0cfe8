// The prefixes that lead each line of the operation log. Front ends compare
// against them byte for byte, so they are spelled out as UTF-8 bytes.
#pragma once

#include <string_view>

namespace workflows {

inline constexpr std::string_view kInfoMarker = "\xE2\x84\xB9\xEF\xB8\x8F  ";     // U+2139 U+FE0F, two spaces
inline constexpr std::string_view kWarningMarker = "\xE2\x9A\xA0\xEF\xB8\x8F  ";  // U+26A0 U+FE0F, two spaces
inline constexpr std::string_view kErrorMarker = "\xE2\x9D\x8C ";                 // U+274C, one space
inline constexpr std::string_view kSuccessMarker = "\xE2\x9C\x85 ";               // U+2705, one space

// The sparkle (U+2728) that opens a workflow's closing success message.
inline constexpr std::string_view kSparkle = "\xE2\x9C\xA8";

}  // namespace workflows
