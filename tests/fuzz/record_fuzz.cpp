// Fuzz target: the installation record. Input: the whole file. Any bytes load
// or fail with a message, never crash; what loads saves and loads back to the
// same record and the same bytes. A plain reading of the file with the JSON
// library decides the clear cases: text that is no JSON fails, and an object
// of exact keys with text values loads as exactly those values, unless a text
// holds a NUL byte.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "internal/config/config.hpp"

namespace {

using fuzz::require;
using internal::config::Config;
using nlohmann::json;

constexpr std::string_view kKeys[] = {"install_dir", "base_url", "ip_address", "version", "docker_context"};

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isRecordKeyInSomeCase(const std::string& key) {
    for (std::string_view name : kKeys)
        if (lowerAscii(key) == name) return true;
    return false;
}

std::string* field(Config& config, std::string_view key) {
    if (key == "install_dir") return &config.InstallDir;
    if (key == "base_url") return &config.BaseURL;
    if (key == "ip_address") return &config.IPAddress;
    if (key == "version") return &config.Version;
    return &config.DockerContext;
}

struct Expectation {
    bool mustFail = false;
    bool mustLoad = false;
    Config record;
};

// What the record's reading rules say about the clear cases of `text`.
Expectation expectationFor(const std::string& text) {
    Expectation expected;
    if (text.starts_with("\xEF\xBB\xBF") || !json::accept(text)) {
        expected.mustFail = true;
        return expected;
    }
    // Keys of the outer object as written, duplicates included (the parsed value keeps one).
    std::multiset<std::string> outerKeys;
    const json document = json::parse(text, [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key) outerKeys.insert(parsed.get<std::string>());
        return true;
    });
    if (document.is_null()) {
        expected.mustLoad = true;
        return expected;
    }
    if (!document.is_object()) {
        expected.mustFail = true;
        return expected;
    }
    bool clear = true;
    for (const auto& [key, value] : document.items()) {
        if (!isRecordKeyInSomeCase(key)) continue;
        if (!value.is_null() && !value.is_string()) {
            expected.mustFail = true;
            return expected;
        }
        if (outerKeys.count(key) > 1 || lowerAscii(key) != key) clear = false;
        if (!value.is_string()) continue;
        const std::string& textValue = value.get_ref<const std::string&>();
        // The system calls would stop at a NUL, so a text holding one is refused.
        if (textValue.find('\0') != std::string::npos) {
            expected.mustFail = true;
            return expected;
        }
        *field(expected.record, key) = textValue;
    }
    expected.mustLoad = clear;
    return expected;
}

// The saved file read back by the JSON library alone: exactly the five keys, each with its value.
void checkSavedText(const std::string& saved, const Config& record) {
    require(json::accept(saved), "a saved record is JSON", saved);
    const json document = json::parse(saved);
    require(document.is_object() && document.size() == std::size(kKeys), "a saved record has the five keys",
            saved);
    Config read;
    for (std::string_view key : kKeys) {
        auto found = document.find(std::string(key));
        require(found != document.end() && found->is_string(), "a saved record holds each key as text",
                saved);
        *field(read, key) = found->get<std::string>();
    }
    require(read == record, "a saved record holds the values saved", saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string directory = fuzz::scratchDirectory();
    fuzz::writeFile(internal::config::configFilePath(directory), text);

    const Expectation expected = expectationFor(text);
    const auto loaded = internal::config::LoadConfig(directory);
    if (!loaded) {
        require(!expected.mustLoad, "a record of exact keys and text values loads", loaded.error().message());
        const std::string& message = loaded.error().message();
        require(message.starts_with("failed to ") && !message.ends_with(": "),
                "a record that cannot be read says why", message);
        return 0;
    }
    require(!expected.mustFail,
            "a record that is no JSON object or null, or holds a NUL in a text, fails to load", text);
    if (expected.mustLoad)
        require(*loaded == expected.record, "the loaded values are those of the file", text);

    const std::string savedDirectory = directory + "/saved";
    std::filesystem::create_directories(savedDirectory);
    require(internal::config::SaveConfig(savedDirectory, *loaded).has_value(),
            "a loaded record can be saved");
    const std::string saved = fuzz::readFile(internal::config::configFilePath(savedDirectory));
    checkSavedText(saved, *loaded);

    const auto again = internal::config::LoadConfig(savedDirectory);
    require(again.has_value() && *again == *loaded, "load, save and load again gives the same record", saved);
    require(internal::config::SaveConfig(savedDirectory, *again).has_value(),
            "a reloaded record can be saved");
    require(fuzz::readFile(internal::config::configFilePath(savedDirectory)) == saved,
            "saving the reloaded record writes the same bytes", saved);
    return 0;
}
