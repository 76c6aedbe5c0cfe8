// A reader of the YAML that Compose files are written in, for an archive's
// Compose file read before a restore runs it: block and flow mappings and
// sequences, plain, quoted and block scalars. It reads hostile text, so it
// caps the size and the depth, and what it cannot expand (anchors, aliases,
// merge keys, tags, a second document, a key given twice) it names by line
// instead of guessing, so that the operator knows what was not shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"

namespace internal::backup {

using common::Result;

struct YamlEntry;

struct YamlNode {
    enum class Kind { Scalar, Mapping, Sequence };
    Kind kind = Kind::Scalar;
    std::string scalar;  // a scalar's text, unquoted; "" for an empty value
    std::vector<YamlEntry> mapping;
    std::vector<YamlNode> sequence;
    std::size_t line = 0;  // where it begins, from 1

    // The values under `key`, in order: one, unless the text gives the key twice.
    std::vector<const YamlNode*> values(std::string_view key) const;
};

struct YamlEntry {
    std::string key;
    YamlNode value;
};

struct YamlDocument {
    YamlNode root;
    // What the reader did not expand, one line each: "line 12: an alias (*defaults)".
    std::vector<std::string> unread;
};

inline constexpr std::size_t kMaxComposeBytes = 1 << 20;
inline constexpr std::size_t kMaxYamlDepth = 32;

// Fails with the line and what is wrong there: a tab that indents, a quote or
// bracket never closed, indentation that fits no block, nesting deeper than
// kMaxYamlDepth, a text larger than kMaxComposeBytes.
Result<YamlDocument> readComposeYaml(std::string_view text);

}  // namespace internal::backup
