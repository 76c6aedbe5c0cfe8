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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The 16-bit value of four hex digits, or -1.
int hexValue(std::string_view digits) {
    if (digits.size() != 4) return -1;
    int value = 0;
    for (char c : digits) {
        int digit = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// True for exactly the JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view token) {
    size_t i = 0;
    const size_t n = token.size();
    auto digits = [&] {
        const size_t start = i;
        while (i < n && isDigit(token[i])) ++i;
        return i > start;
    };
    if (i < n && token[i] == '-') ++i;
    if (i < n && token[i] == '0') {
        ++i;
    } else if (i >= n || !digits()) {
        return false;
    }
    if (i < n && token[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

// The parser refuses two things that are valid JSON: a number too large for a
// double (1e400) and an escaped lone surrogate ("\ud800"). Neither may fail a
// read: an unknown key's value is ignored whatever it is, a number is refused by
// its type alone, and a lone surrogate reads as U+FFFD. So every well-formed
// number becomes 0 and every lone surrogate escape \ufffd; anything malformed
// is left for the parser to report.
std::string withParserSafeValues(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    bool inString = false;
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (!inString) {
            if (c == '-' || isDigit(c)) {
                size_t end = i;
                while (end < n && (isDigit(text[end]) || std::string_view("+-.eE").find(text[end]) != std::string_view::npos))
                    ++end;
                const std::string_view token = text.substr(i, end - i);
                out.append(isJsonNumber(token) ? std::string_view("0") : token);
                i = end;
                continue;
            }
            inString = c == '"';
            out += c;
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= n) {
            inString = c != '"';
            out += c;
            ++i;
            continue;
        }
        const int unit = text[i + 1] == 'u' ? hexValue(text.substr(i + 2, 4)) : -1;
        if (unit < 0xD800 || unit > 0xDFFF) {
            // Any other escape, whole or malformed, goes through as it is.
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        const bool pairs = unit <= 0xDBFF && text.substr(i + 6, 2) == "\\u" &&
                           hexValue(text.substr(i + 8, 4)) >= 0xDC00 && hexValue(text.substr(i + 8, 4)) <= 0xDFFF;
        out.append(pairs ? text.substr(i, 12) : std::string_view("\\ufffd"));
        i += pairs ? 12 : 6;
    }
    return out;
}

std::optional<Json> parse(std::string_view jsonText, std::string& error) {
    // The parser would skip a leading byte-order mark, which is not JSON: the
    // file holds one JSON value with nothing but white space around it.
    if (jsonText.starts_with("\xEF\xBB\xBF")) {
        error = "invalid character at offset 0: a byte-order mark is not JSON";
        return std::nullopt;
    }
    try {
        const std::string parserSafe = withParserSafeValues(jsonText);
        return Json::parse(parserSafe.begin(), parserSafe.end());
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
