// The reading rules on top of nlohmann-json: key matching, null, and type checks.
#include "internal/config/reading_rules.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace internal::config {
namespace {

using common::fail;
using Json = nlohmann::ordered_json;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// nlohmann prefixes its messages with an identifier ("[json.exception.parse_error.101] ")
// that means nothing to a reader of the log.
std::string withoutExceptionId(const char* message) {
    std::string_view text(message);
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

std::optional<Json> parse(std::string_view jsonText, std::string& error) {
    // The parser would skip a leading byte-order mark, which is not JSON: the
    // file holds one JSON value with nothing but white space around it.
    if (jsonText.starts_with("\xEF\xBB\xBF")) {
        error = "invalid character at offset 0: a byte-order mark is not JSON";
        return std::nullopt;
    }
    try {
        return Json::parse(jsonText.begin(), jsonText.end());
    } catch (const Json::exception& e) {
        error = withoutExceptionId(e.what());
        return std::nullopt;
    }
}

}  // namespace

common::Result<void> readStringFields(std::string_view jsonText, std::span<const StringField> fields) {
    std::string parseError;
    std::optional<Json> document = parse(jsonText, parseError);
    if (!document) return fail(parseError);
    if (document->is_null()) return {};
    if (!document->is_object())
        return fail("cannot unmarshal " + std::string(document->type_name()) +
                    " into the record (a JSON object)");

    // Chosen value per field: a text under the exact key decides alone; otherwise
    // the last text under a case variant wins. A null leaves the field as it is
    // (empty, or what another key gave it), never clearing it.
    std::vector<const Json*> chosen(fields.size(), nullptr);
    std::vector<bool> exact(fields.size(), false);
    for (const auto& [key, value] : document->items()) {
        for (size_t i = 0; i < fields.size(); ++i) {
            bool isExact = key == fields[i].key;
            if (!isExact && !equalsIgnoringCase(key, fields[i].key)) continue;
            if (!value.is_null() && !value.is_string())
                return fail("cannot unmarshal " + std::string(value.type_name()) + " into field \"" +
                            std::string(fields[i].key) + "\" of type string");
            // A NUL would cut the text short wherever it reaches a system call,
            // so a path or an address would be checked whole and used cut.
            if (value.is_string() && value.get_ref<const std::string&>().find('\0') != std::string::npos)
                return fail("field \"" + std::string(fields[i].key) + "\" holds a NUL byte");
            if (!value.is_null() && (isExact || !exact[i])) {
                chosen[i] = &value;
                exact[i] = isExact;
            }
            break;
        }
    }

    for (size_t i = 0; i < fields.size(); ++i)
        if (chosen[i] != nullptr) *fields[i].target = chosen[i]->get_ref<const std::string&>();
    return {};
}

}  // namespace internal::config
