// The rules by which both readers of the installation record take text fields
// out of its JSON, kept in one place so that the two readers cannot drift apart.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "internal/common/error.hpp"
#include "internal/config/record_fields.hpp"

namespace internal::config {

// One text field of a record and the JSON key it is stored under.
using StringField = KeyedField<std::string>;

// Parses `jsonText` as one JSON value and fills the given fields from it: an exact
// key is preferred, one differing only in letter case is accepted, other keys are
// ignored, null leaves a field as it is, and a non-text value for a field fails
// the whole read, as does a text holding a NUL byte. A text of just "null" fills nothing. Fields are written
// only when the whole read succeeds.
common::Result<void> readStringFields(std::string_view jsonText, std::span<const StringField> fields);

}  // namespace internal::config
