// JSON string literals written the cautious way: besides the standard escapes,
// "<", ">", "&", U+2028 and U+2029 are escaped, so the text stays safe to embed
// in HTML or JavaScript, and bytes that are not UTF-8 become \ufffd.
#pragma once

#include <string>
#include <string_view>

namespace internal::config {

// Appends `value` to `out` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view value);

}  // namespace internal::config
