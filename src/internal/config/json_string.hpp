// JSON string literals written the cautious way: besides the standard escapes,
// "<", ">", "&", U+2028 and U+2029 are escaped, so the text stays safe to embed
// in HTML or JavaScript, and bytes that are not UTF-8 become \ufffd.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "internal/config/record_fields.hpp"

namespace internal::config {

// Appends `value` to `out` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view value);

// A JSON object of text fields in the given order, one field a line, as the
// record and the update journal are written.
std::string jsonObjectText(std::span<const KeyedField<const std::string>> fields);

}  // namespace internal::config
