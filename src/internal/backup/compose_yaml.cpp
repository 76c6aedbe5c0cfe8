// Lines first (indentation, comments and document markers taken off), then
// one recursive pass over them by indentation, with a small parser of its own
// for flow collections, which may run over several lines.
#include "internal/backup/compose_yaml.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "internal/common/printable.hpp"

namespace internal::backup {
namespace {

using common::fail;

struct Line {
    std::size_t number = 0;
    std::size_t indent = 0;
    std::string text;  // without its indentation, comment and trailing blanks
};

std::string at(std::size_t line) { return "line " + std::to_string(line) + ": "; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Where a quote may open a quoted scalar: at the start of one, not inside a plain one ("it's").
bool opensScalar(std::string_view text, std::size_t i) {
    std::size_t j = i;
    while (j > 0 && isBlank(text[j - 1])) --j;
    if (j == 0) return true;
    const char before = text[j - 1];
    return (j < i && (before == '-' || before == ':' || before == '?')) || before == '[' || before == '{' ||
           before == ',';
}

// Where the quoted scalar opening at `open` closes (YAML's doubled single quote
// and a double-quoted one's backslash escapes skipped over); npos when not here.
std::size_t closingQuote(std::string_view text, std::size_t open) {
    const char quote = text[open];
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (quote == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                ++i;
                continue;
            }
            return i;
        }
    }
    return std::string_view::npos;
}

// The line without a comment: "#" at its start or after a blank, outside quotes.
std::string_view withoutComment(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((text[i] == '"' || text[i] == '\'') && opensScalar(text, i)) {
            const auto close = closingQuote(text, i);
            if (close == std::string_view::npos) return text;
            i = close;
        } else if (text[i] == '#' && (i == 0 || isBlank(text[i - 1]))) {
            return text.substr(0, i);
        }
    }
    return text;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

void appendUtf8(std::string& text, std::uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | ((code >> 18) & 0x07));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A quoted scalar's text, a double-quoted one's escapes resolved as YAML does:
// a key spelled "privil\x65ged" is the key privileged.
std::string unquoted(std::string_view quoted) {
    static constexpr std::string_view kSimple = "0abtnvfre \"/\\";
    static constexpr char kMeaning[] = {'\0', '\a',   '\b', '\t', '\n', '\v', '\f',
                                        '\r', '\x1b', ' ',  '"',  '/',  '\\'};
    static constexpr std::string_view kWideNames = "N_LP";
    static constexpr std::string_view kWide[] = {"\xc2\x85", "\xc2\xa0", "\xe2\x80\xa8", "\xe2\x80\xa9"};
    const char quote = quoted.front();
    std::string text;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quote == '\'' && quoted[i] == '\'' && quoted[i + 1] == '\'') {
            text += '\'';
            ++i;
            continue;
        }
        if (quote != '"' || quoted[i] != '\\' || i + 2 >= quoted.size()) {
            text += quoted[i];
            continue;
        }
        const char escape = quoted[++i];
        const std::size_t digits = escape == 'x' ? 2 : escape == 'u' ? 4 : escape == 'U' ? 8 : 0;
        if (digits > 0 && i + digits + 1 < quoted.size()) {
            std::uint32_t code = 0;
            const auto hex = quoted.substr(i + 1, digits);
            if (std::from_chars(hex.data(), hex.data() + hex.size(), code, 16).ptr ==
                hex.data() + hex.size()) {
                appendUtf8(text, std::min<std::uint32_t>(code, 0x10FFFF));
                i += digits;
                continue;
            }
        }
        if (const auto wide = kWideNames.find(escape); wide != std::string_view::npos) {
            text += kWide[wide];
        } else if (const auto simple = kSimple.find(escape); simple != std::string_view::npos) {
            text += kMeaning[simple];
        } else {
            text += '\\';
            text += escape;
        }
    }
    return text;
}

YamlNode scalarNode(std::string text, std::size_t line) {
    YamlNode node;
    node.scalar = std::move(text);
    node.line = line;
    return node;
}

// Where the ":" that ends a mapping key is: followed by a blank or the end,
// after a plain or a quoted key, outside brackets; npos when the text is no
// key and value.
std::size_t keyColon(std::string_view text) {
    if (text.empty() || text.front() == '[' || text.front() == '{') return std::string_view::npos;
    if (text.front() == '-' && (text.size() == 1 || isBlank(text[1]))) return std::string_view::npos;
    std::size_t i = 0;
    if (text.front() == '"' || text.front() == '\'') {
        const auto close = closingQuote(text, 0);
        if (close == std::string_view::npos) return std::string_view::npos;
        i = close + 1;
        while (i < text.size() && isBlank(text[i])) ++i;
        return i < text.size() && text[i] == ':' && (i + 1 == text.size() || isBlank(text[i + 1]))
                   ? i
                   : std::string_view::npos;
    }
    for (; i < text.size(); ++i)
        if (text[i] == ':' && (i + 1 == text.size() || isBlank(text[i + 1]))) return i;
    return std::string_view::npos;
}

// Flow collections ("[a, b]", "{a: b}"), nested, with quoted and plain scalars.
class FlowReader {
public:
    FlowReader(std::string_view text, std::size_t line, std::vector<std::string>& unread)
        : text_(text), line_(line), unread_(unread) {}

    Result<YamlNode> whole(std::size_t depth) {
        auto node = value(depth);
        if (!node) return node;
        skipBlanks();
        if (i_ != text_.size()) return fail(at(line_) + "text after a flow collection's end");
        return node;
    }

private:
    void skipBlanks() {
        while (i_ < text_.size() && isBlank(text_[i_])) ++i_;
    }

    Result<YamlNode> value(std::size_t depth) {
        if (depth > kMaxYamlDepth)
            return fail(at(line_) + "nested deeper than " + std::to_string(kMaxYamlDepth));
        skipBlanks();
        if (i_ >= text_.size()) return scalarNode("", line_);
        const char c = text_[i_];
        if (c == '&' || c == '!') {
            const auto end = std::min(text_.find_first_of(" \t,]}", i_), text_.size());
            unread_.push_back(at(line_) + (c == '&' ? "an anchor (" : "a tag (") +
                              common::printable(text_.substr(i_, end - i_)) + ")");
            i_ = end;
            return value(depth);
        }
        if (c == '[' || c == '{') return collection(depth);
        if (c == '"' || c == '\'') {
            const auto close = closingQuote(text_, i_);
            if (close == std::string_view::npos) return fail(at(line_) + "a quote that is never closed");
            auto node = scalarNode(unquoted(text_.substr(i_, close - i_ + 1)), line_);
            i_ = close + 1;
            return node;
        }
        std::size_t end = i_;
        while (
            end < text_.size() && text_[end] != ',' && text_[end] != ']' && text_[end] != '}' &&
            !(text_[end] == ':' && (end + 1 == text_.size() || isBlank(text_[end + 1]) ||
                                    text_[end + 1] == ',' || text_[end + 1] == ']' || text_[end + 1] == '}')))
            ++end;
        auto node = scalarNode(std::string(trimmed(text_.substr(i_, end - i_))), line_);
        if (c == '*') unread_.push_back(at(line_) + "an alias (" + common::printable(node.scalar) + ")");
        i_ = end;
        return node;
    }

    Result<YamlNode> collection(std::size_t depth) {
        const char close = text_[i_] == '[' ? ']' : '}';
        YamlNode node;
        node.kind = close == ']' ? YamlNode::Kind::Sequence : YamlNode::Kind::Mapping;
        node.line = line_;
        ++i_;
        for (;;) {
            skipBlanks();
            if (i_ >= text_.size()) return fail(at(line_) + "a flow collection that is never closed");
            if (text_[i_] == close) {
                ++i_;
                return node;
            }
            auto item = value(depth + 1);
            if (!item) return item;
            skipBlanks();
            std::optional<YamlNode> paired;
            if (i_ < text_.size() && text_[i_] == ':') {
                ++i_;
                auto second = value(depth + 1);
                if (!second) return second;
                paired = std::move(*second);
                skipBlanks();
            }
            if (node.kind == YamlNode::Kind::Mapping) {
                node.mapping.push_back({item->scalar, paired ? std::move(*paired) : scalarNode("", line_)});
            } else if (paired) {
                YamlNode single;
                single.kind = YamlNode::Kind::Mapping;
                single.line = line_;
                single.mapping.push_back({item->scalar, std::move(*paired)});
                node.sequence.push_back(std::move(single));
            } else {
                node.sequence.push_back(std::move(*item));
            }
            if (i_ < text_.size() && text_[i_] == ',')
                ++i_;
            else if (i_ >= text_.size() || text_[i_] != close)
                return fail(at(line_) + "a flow collection's items must be separated by \",\"");
        }
    }

    std::string_view text_;
    std::size_t line_;
    std::vector<std::string>& unread_;
    std::size_t i_ = 0;
};

// Whether every quote and bracket opened in a text is closed, for a text that
// grows at its end line by line: each byte is read once, however many lines
// a hostile flow collection or quoted scalar runs over.
class Closure {
public:
    bool closedAfter(std::string_view text) {
        for (; at_ < text.size(); ++at_) {
            const char c = text[at_];
            if (quote_ != 0) {
                if (quote_ == '"' && c == '\\') {
                    ++at_;  // the escaped byte, which may come with the next line
                } else if (c == quote_) {
                    if (quote_ == '\'' && at_ + 1 < text.size() && text[at_ + 1] == '\'')
                        ++at_;
                    else
                        quote_ = 0;
                }
            } else if ((c == '"' || c == '\'') && opensScalar(text, at_)) {
                quote_ = c;
            } else if (c == '[' || c == '{') {
                ++brackets_;
            } else if (c == ']' || c == '}') {
                --brackets_;
            }
        }
        return quote_ == 0 && brackets_ <= 0;
    }

private:
    std::size_t at_ = 0;
    char quote_ = 0;
    long brackets_ = 0;
};

class BlockReader {
public:
    BlockReader(std::vector<Line> lines, std::vector<std::string>& unread)
        : lines_(std::move(lines)), unread_(unread) {}

    Result<YamlNode> document() {
        if (lines_.empty()) return scalarNode("", 1);
        auto root = block(0, 0);
        if (!root) return root;
        if (pos_ < lines_.size())
            return fail(at(lines_[pos_].number) + "its indentation fits no block above it");
        return root;
    }

private:
    bool more() const { return pos_ < lines_.size(); }
    const Line& current() const { return lines_[pos_]; }
    static bool isItem(std::string_view text) {
        return !text.empty() && text.front() == '-' && (text.size() == 1 || isBlank(text[1]));
    }

    Result<YamlNode> tooDeep(std::size_t line) const {
        return fail(at(line) + "nested deeper than " + std::to_string(kMaxYamlDepth));
    }

    // The node at the current line, which is indented at least `minIndent`.
    Result<YamlNode> block(std::size_t minIndent, std::size_t depth) {
        if (depth > kMaxYamlDepth) return tooDeep(current().number);
        if (!more() || current().indent < minIndent) return scalarNode("", more() ? current().number : 0);
        const Line& line = current();
        if (isItem(line.text)) return sequenceAt(line.indent, depth);
        if (keyColon(line.text) != std::string_view::npos) return mappingAt(line.indent, depth);
        ++pos_;
        return inlineValue(line.text, line.indent == 0 ? 0 : line.indent - 1, line.number, depth);
    }

    Result<YamlNode> mappingAt(std::size_t indent, std::size_t depth) {
        YamlNode node;
        node.kind = YamlNode::Kind::Mapping;
        node.line = current().number;
        std::unordered_set<std::string> keys;
        while (more() && current().indent == indent && !isItem(current().text)) {
            const Line line = current();
            const auto colon = keyColon(line.text);
            if (colon == std::string_view::npos)
                return fail(at(line.number) + "a line in a mapping that is no \"key: value\"");
            std::string_view rawKey = trimmed(std::string_view(line.text).substr(0, colon));
            if (rawKey.starts_with("? ") || rawKey == "?")
                return fail(at(line.number) + "a complex key (\"?\"), which this reading does not take");
            const std::string key =
                rawKey.front() == '"' || rawKey.front() == '\'' ? unquoted(rawKey) : std::string(rawKey);
            if (key == "<<") unread_.push_back(at(line.number) + "a merge key (<<)");
            if (!keys.insert(key).second)
                unread_.push_back(at(line.number) + "the key " + common::printable(key) + " given twice");
            ++pos_;
            auto value = valueAfter(trimmed(std::string_view(line.text).substr(colon + 1)), indent,
                                    line.number, depth + 1, true);
            if (!value) return value;
            node.mapping.push_back({key, std::move(*value)});
        }
        if (more() && current().indent > indent)
            return fail(at(current().number) + "indented deeper than the mapping it is in");
        return node;
    }

    Result<YamlNode> sequenceAt(std::size_t indent, std::size_t depth) {
        YamlNode node;
        node.kind = YamlNode::Kind::Sequence;
        node.line = current().number;
        while (more() && current().indent == indent && isItem(current().text)) {
            Line& line = lines_[pos_];
            const std::string_view text = line.text;
            std::size_t offset = 1;
            while (offset < text.size() && isBlank(text[offset])) ++offset;
            const std::string rest(text.substr(offset));
            if (!rest.empty() && (isItem(rest) || keyColon(rest) != std::string_view::npos) &&
                rest.front() != '&' && rest.front() != '!') {
                // "- key: value" or "- - item": a block that starts on the item's own line.
                line.indent += offset;
                line.text = rest;
                if (depth + 1 > kMaxYamlDepth) return tooDeep(line.number);
                auto item =
                    isItem(rest) ? sequenceAt(line.indent, depth + 1) : mappingAt(line.indent, depth + 1);
                if (!item) return item;
                node.sequence.push_back(std::move(*item));
                continue;
            }
            const std::size_t number = line.number;
            ++pos_;
            auto item = valueAfter(rest, indent, number, depth + 1, false);
            if (!item) return item;
            node.sequence.push_back(std::move(*item));
        }
        if (more() && current().indent > indent)
            return fail(at(current().number) + "indented deeper than the list it is in");
        return node;
    }

    // The value after a key's ":" or an item's "-", on that line or in the
    // block below it (for a key, a list may stand at the key's own indentation).
    Result<YamlNode> valueAfter(std::string_view text, std::size_t indent, std::size_t number,
                                std::size_t depth, bool afterKey) {
        if (depth > kMaxYamlDepth) return tooDeep(number);
        while (!text.empty() && (text.front() == '&' || text.front() == '!')) {
            const auto end = std::min(text.find_first_of(" \t"), text.size());
            unread_.push_back(at(number) + (text.front() == '&' ? "an anchor (" : "a tag (") +
                              common::printable(text.substr(0, end)) + ")");
            text = trimmed(text.substr(end));
        }
        if (!text.empty()) return inlineValue(text, indent, number, depth);
        if (more() && current().indent > indent) return block(indent + 1, depth);
        if (afterKey && more() && current().indent == indent && isItem(current().text))
            return sequenceAt(indent, depth);
        return scalarNode("", number);
    }

    // A value written on its key's or item's line; continuation lines are those indented more than `indent`.
    Result<YamlNode> inlineValue(std::string_view text, std::size_t indent, std::size_t number,
                                 std::size_t depth) {
        if (text.front() == '|' || text.front() == '>') {
            std::string content;
            while (more() && current().indent > indent) {
                content += (content.empty() ? "" : "\n") + current().text;
                ++pos_;
            }
            return scalarNode(std::move(content), number);
        }
        if (text.front() == '[' || text.front() == '{' || text.front() == '"' || text.front() == '\'') {
            std::string whole(text);
            Closure closure;
            while (!closure.closedAfter(whole)) {
                if (!more()) return fail(at(number) + "a quote or bracket that is never closed");
                whole += " " + current().text;
                ++pos_;
            }
            FlowReader reader(whole, number, unread_);
            return reader.whole(depth);
        }
        std::string plain(text);
        while (more() && current().indent > indent && !isItem(current().text)) {
            plain += " " + current().text;
            ++pos_;
        }
        if (plain.front() == '*')
            unread_.push_back(at(number) + "an alias (" + common::printable(plain) + ")");
        return scalarNode(std::move(plain), number);
    }

    std::vector<Line> lines_;
    std::vector<std::string>& unread_;
    std::size_t pos_ = 0;
};

// The lines that carry something, with their indentation; fails on a tab that indents.
Result<std::vector<Line>> contentLines(std::string_view text, std::vector<std::string>& unread) {
    std::vector<Line> lines;
    std::size_t number = 0;
    bool begun = false;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::size_t indent = 0;
        while (indent < raw.size() && raw[indent] == ' ') ++indent;
        const std::string_view content = trimmed(withoutComment(raw.substr(indent)));
        if (content.empty()) continue;
        if (indent < raw.size() && raw[indent] == '\t')
            return fail(at(number) + "a tab indents it, which YAML does not allow");
        if (indent == 0 && (content == "---" || content.starts_with("--- ") || content == "...")) {
            if (!begun && content != "...") continue;
            unread.push_back(at(number) + "a second document, which Compose does not read");
            break;
        }
        if (indent == 0 && content.front() == '%') {
            unread.push_back(at(number) + "a directive (" + common::printable(content) + ")");
            continue;
        }
        begun = true;
        lines.push_back({number, indent, std::string(content)});
    }
    return lines;
}

}  // namespace

std::vector<const YamlNode*> YamlNode::values(std::string_view key) const {
    std::vector<const YamlNode*> found;
    for (const auto& [name, value] : mapping)
        if (name == key) found.push_back(&value);
    return found;
}

Result<YamlDocument> readComposeYaml(std::string_view text) {
    if (text.size() > kMaxComposeBytes)
        return fail("it is larger than " + std::to_string(kMaxComposeBytes / 1024) + " KiB");
    YamlDocument document;
    auto lines = contentLines(text, document.unread);
    if (!lines) return std::unexpected(lines.error());
    BlockReader reader(std::move(*lines), document.unread);
    auto root = reader.document();
    if (!root) return std::unexpected(root.error());
    document.root = std::move(*root);
    return document;
}

}  // namespace internal::backup
