// Reading the text fields of Docker's JSON objects: a missing field or null is
// empty, a field of another type is an error that names it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::docker {

// The field `key` of `object` as a text; "" when missing or null.
common::Result<std::string> textField(const nlohmann::json& object, const char* key);

// Each line of `output` that holds more than white space, parsed as a JSON
// object and handed to `each`; the first failure (of parsing or of `each`) ends it.
template <class Each>
common::Result<void> forEachJsonLine(std::string_view output, Each&& each);

// The start of a line that is not JSON, short enough for a one-line message.
std::string excerpt(std::string_view line);

template <class Each>
common::Result<void> forEachJsonLine(std::string_view output, Each&& each) {
    std::size_t number = 0;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        const auto object = nlohmann::json::parse(line, nullptr, false);
        if (object.is_discarded() || !object.is_object())
            return common::fail("line " + std::to_string(number) + " is not a JSON object: " + excerpt(line));
        if (auto taken = each(object); !taken) return taken;
    }
    return {};
}

}  // namespace internal::docker
