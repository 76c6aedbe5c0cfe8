// The manifest as JSON. Parsing takes nothing on trust: every field has its
// type checked, and anything else is refused whole.
#include <nlohmann/json.hpp>

#include "internal/backup/backup.hpp"

namespace internal::backup {
namespace {

using common::fail;
using nlohmann::json;

constexpr std::string_view kFormatPrefix = "velun-backup/";

const char* typeName(EntryType type) {
    switch (type) {
        case EntryType::File:
            return "file";
        case EntryType::Directory:
            return "dir";
        case EntryType::Symlink:
            return "symlink";
        case EntryType::Hardlink:
            return "hardlink";
    }
    return "file";
}

std::optional<EntryType> typeOf(const std::string& name) {
    if (name == "file") return EntryType::File;
    if (name == "dir") return EntryType::Directory;
    if (name == "symlink") return EntryType::Symlink;
    if (name == "hardlink") return EntryType::Hardlink;
    return std::nullopt;
}

// A field of the expected kind, or a failure naming it.
struct Reader {
    const json& object;
    std::string failure;

    const json* field(const char* key, json::value_t kind) {
        auto found = object.find(key);
        if (found == object.end() || (found->type() != kind && !(kind == json::value_t::number_integer &&
                                                                 found->is_number_unsigned()))) {
            if (failure.empty())
                failure = std::string("manifest field \"") + key + "\" is missing or malformed";
            return nullptr;
        }
        return &*found;
    }
    std::string text(const char* key) {
        const json* value = field(key, json::value_t::string);
        return value ? value->get<std::string>() : std::string();
    }
    bool flag(const char* key) {
        const json* value = field(key, json::value_t::boolean);
        return value && value->get<bool>();
    }
    std::int64_t integer(const char* key, std::int64_t low, std::int64_t high) {
        const json* value = field(key, json::value_t::number_integer);
        if (!value) return 0;
        if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
            if (failure.empty()) failure = std::string("manifest field \"") + key + "\" is out of range";
            return 0;
        }
        const std::int64_t number = value->get<std::int64_t>();
        if (number < low || number > high) {
            if (failure.empty()) failure = std::string("manifest field \"") + key + "\" is out of range";
            return 0;
        }
        return number;
    }
};

}  // namespace

std::string manifestToJson(const Manifest& manifest) {
    json volumes = json::array();
    for (const auto& volume : manifest.volumes)
        volumes.push_back({{"name", volume.name}, {"labels", volume.labels}});
    json entries = json::array();
    for (const auto& entry : manifest.entries) {
        json item = {{"name", entry.name},
                     {"type", typeName(entry.type)},
                     {"mode", entry.mode},
                     {"uid", entry.uid},
                     {"gid", entry.gid}};
        if (entry.type == EntryType::File) {
            item["size"] = entry.size;
            item["sha256"] = entry.sha256;
        }
        if (entry.type == EntryType::Symlink || entry.type == EntryType::Hardlink)
            item["target"] = entry.target;
        entries.push_back(std::move(item));
    }
    const json document = {{"format", std::string(kFormatPrefix) + std::to_string(manifest.formatVersion)},
                           {"program_version", manifest.programVersion},
                           {"created", manifest.created},
                           {"live", manifest.live},
                           {"record", manifest.record},
                           {"project", manifest.project},
                           {"swarm", manifest.swarm},
                           {"image_ids", manifest.imageIds},
                           {"volumes", std::move(volumes)},
                           {"entries", std::move(entries)}};
    // Names from a volume need not be UTF-8; they are kept byte for byte.
    return document.dump(1, ' ', false, json::error_handler_t::strict);
}

Result<Manifest> parseManifest(std::string_view text) {
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return fail("the manifest is not a JSON object");
    Reader top{document, {}};
    const std::string format = top.text("format");
    Manifest manifest;
    if (format == std::string(kFormatPrefix) + "1")
        manifest.formatVersion = 1;
    else if (format != std::string(kFormatPrefix) + std::to_string(kFormatVersion) && top.failure.empty())
        return fail(
            format.starts_with(kFormatPrefix)
                ? "the archive is a VELUN backup of a later format: restore it with a newer VELUN Manager"
                : "the archive is not a VELUN backup");
    manifest.programVersion = top.text("program_version");
    manifest.created = top.text("created");
    manifest.live = top.flag("live");
    manifest.record = top.text("record");
    manifest.project = top.text("project");
    manifest.swarm = top.flag("swarm");
    if (const json* ids = top.field("image_ids", json::value_t::array)) {
        for (const auto& id : *ids) {
            if (!id.is_string()) return fail("manifest field \"image_ids\" is missing or malformed");
            manifest.imageIds.push_back(id.get<std::string>());
        }
    }
    if (const json* volumes = top.field("volumes", json::value_t::array)) {
        for (const auto& item : *volumes) {
            if (!item.is_object()) return fail("manifest field \"volumes\" is missing or malformed");
            Reader volume{item, {}};
            VolumeInfo info{.name = volume.text("name"), .labels = {}};
            if (const json* labels = volume.field("labels", json::value_t::object)) {
                for (const auto& [key, value] : labels->items()) {
                    if (!value.is_string()) return fail("manifest field \"labels\" is missing or malformed");
                    info.labels[key] = value.get<std::string>();
                }
            }
            if (!volume.failure.empty()) return fail(volume.failure);
            manifest.volumes.push_back(std::move(info));
        }
    }
    if (const json* entries = top.field("entries", json::value_t::array)) {
        manifest.entries.reserve(entries->size());
        for (const auto& item : *entries) {
            if (!item.is_object()) return fail("manifest field \"entries\" is missing or malformed");
            Reader field{item, {}};
            ManifestEntry entry;
            entry.name = field.text("name");
            const auto type = typeOf(field.text("type"));
            if (!type) return fail("manifest field \"type\" is missing or malformed");
            entry.type = *type;
            entry.mode = static_cast<std::uint32_t>(field.integer("mode", 0, 07777));
            entry.uid = field.integer("uid", 0, 0xFFFFFFFFLL);
            entry.gid = field.integer("gid", 0, 0xFFFFFFFFLL);
            if (entry.type == EntryType::File) {
                entry.size = static_cast<std::uint64_t>(field.integer("size", 0, INT64_MAX));
                entry.sha256 = field.text("sha256");
            }
            if (entry.type == EntryType::Symlink || entry.type == EntryType::Hardlink)
                entry.target = field.text("target");
            if (!field.failure.empty()) return fail(field.failure);
            manifest.entries.push_back(std::move(entry));
        }
    }
    if (!top.failure.empty()) return fail(top.failure);
    return manifest;
}

}  // namespace internal::backup
