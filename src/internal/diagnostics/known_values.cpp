// The forms of each value, and one pass over a text that looks only at the
// forms beginning with the two bytes at hand: a bundle's logs run to
// megabytes and an environment file holds dozens of values.
#include "internal/diagnostics/known_values.hpp"

#include <algorithm>
#include <cstdio>

#include "internal/common/paths.hpp"
#include "internal/common/text_encodings.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/diagnostics/masking.hpp"

namespace internal::diagnostics {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The value after "=": a quoted one to its closing quote (a double-quoted
// one's backslash escapes skipped over), an unquoted one to a " #" comment.
std::string_view valueOf(std::string_view raw) {
    raw = trimmed(raw);
    if (raw.empty()) return raw;
    const char quote = raw.front();
    if (quote == '"' || quote == '\'') {
        for (std::size_t i = 1; i < raw.size(); ++i) {
            if (quote == '"' && raw[i] == '\\') {
                ++i;
                continue;
            }
            if (raw[i] == quote) return raw.substr(1, i - 1);
        }
        return raw.substr(1);
    }
    if (const auto comment = raw.find(" #"); comment != std::string_view::npos) raw = raw.substr(0, comment);
    return trimmed(raw);
}

std::string replacedAll(std::string text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string lowerCaseDigits(std::string encoded) {
    for (std::size_t i = 0; i + 2 < encoded.size(); ++i)
        if (encoded[i] == '%')
            for (std::size_t j = i + 1; j <= i + 2; ++j)
                if (encoded[j] >= 'A' && encoded[j] <= 'F')
                    encoded[j] = static_cast<char>(encoded[j] - 'A' + 'a');
    return encoded;
}

// As JSON writes a string's content; `html`: as Go's encoder does by default, "<", ">" and "&" as \u escapes.
std::string jsonEscaped(std::string_view value, bool html) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || (html && (c == '<' || c == '>' || c == '&'))) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

std::string urlSafe(std::string encoded) {
    std::ranges::replace(encoded, '+', '-');
    std::ranges::replace(encoded, '/', '_');
    return encoded;
}

// The base64 characters made of the value's bytes alone when it starts
// `offset` bytes into a group of three: each character holds six bits, and
// those that also hold a neighbour's bits differ from text to text.
std::string base64Core(std::string_view value, std::size_t offset) {
    const std::string encoded = common::base64Encoded(std::string(offset, '\0') + std::string(value));
    const std::size_t first = (8 * offset + 5) / 6;
    const std::size_t end = 8 * (offset + value.size()) / 6;
    return end > first ? encoded.substr(first, end - first) : std::string();
}

std::vector<std::string> formsOf(const std::string& value) {
    const std::string percent = common::percentEncoded(value);
    std::vector<std::string> forms = {value,
                                      percent,
                                      lowerCaseDigits(percent),
                                      replacedAll(percent, "%20", "+"),
                                      jsonEscaped(value, false),
                                      jsonEscaped(value, true),
                                      common::base64Encoded(value),
                                      urlSafe(common::base64Encoded(value))};
    for (std::size_t offset = 0; offset < 3; ++offset) {
        forms.push_back(base64Core(value, offset));
        forms.push_back(urlSafe(forms.back()));
    }
    return forms;
}

std::uint32_t firstBytes(std::string_view text, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at])) << 8 |
           static_cast<unsigned char>(text[at + 1]);
}

}  // namespace

std::vector<std::string> environmentValues(std::string_view text) {
    std::vector<std::string> values;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("export ")) line.remove_prefix(7);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view value = valueOf(line.substr(equals + 1));
        if (value.size() >= kShortestKnownValue) values.emplace_back(value);
    }
    return values;
}

KnownValues::KnownValues(const std::vector<std::string>& values) {
    for (const auto& value : values)
        if (value.size() >= kShortestKnownValue)
            for (auto& form : formsOf(value))
                if (form.size() >= kShortestKnownValue) forms_.push_back(std::move(form));
    std::ranges::sort(forms_, [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    forms_.erase(std::unique(forms_.begin(), forms_.end()), forms_.end());
    byFirstBytes_.resize(1u << 16);
    for (std::uint32_t i = 0; i < forms_.size(); ++i) byFirstBytes_[firstBytes(forms_[i], 0)].push_back(i);
}

std::string KnownValues::mask(std::string_view text, std::size_t& masked) const {
    if (forms_.empty()) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    std::size_t at = 0;
    while (at + 1 < text.size()) {
        const auto& candidates = byFirstBytes_[firstBytes(text, at)];
        const auto found = std::ranges::find_if(
            candidates, [&](std::uint32_t form) { return text.substr(at).starts_with(forms_[form]); });
        if (found == candidates.end()) {
            ++at;
            continue;
        }
        out.append(text.substr(copied, at - copied)).append(kMask);
        at += forms_[*found].size();
        copied = at;
        ++masked;
    }
    out.append(text.substr(copied));
    return out;
}

KnownValues environmentFileValues(const std::string& installDir) {
    constexpr std::size_t kFileLimit = 4 * 1024 * 1024;
    std::vector<std::string> values;
    for (const char* name : {".env", "velun.env"})
        if (auto text = common::readRegularFileNoFollow(common::joinPath(installDir, name), kFileLimit)) {
            auto found = environmentValues(*text);
            values.insert(values.end(), found.begin(), found.end());
        }
    return KnownValues(values);
}

}  // namespace internal::diagnostics
