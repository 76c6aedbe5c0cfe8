// Turning Compose's resolved file into what the stack loader of the Docker CLI
// takes: its schema is the older Compose format 3, which refuses several keys
// that today's Compose writes out, and it silently drops the keys Swarm ignores.
#include "internal/docker/swarm/stack_file.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace internal::docker::swarm {
namespace {

using Json = nlohmann::ordered_json;
using common::fail;

// The format 3 version written when Compose leaves it out: known to every
// Docker CLI that deploys stacks from a file on standard input.
constexpr const char* kStackFileVersion = "3.8";

// `key` is looked up in a service's definition; `why` ends the warning shown to the operator.
struct IgnoredKey {
    std::string_view key;
    std::string_view why;
};

// What `docker stack deploy` ignores, with what the operator can do instead.
constexpr std::array<IgnoredKey, 17> kIgnoredKeys{{
    {"build", "Swarm runs images only; build and push the image to a registry every node can reach"},
    {"container_name", "Swarm names the containers itself"},
    {"restart", "use deploy.restart_policy instead"},
    {"expose", "services on the same network reach each other on any port"},
    {"network_mode", "services join the stack's overlay network"},
    {"cgroup_parent", "not supported by Swarm services"},
    {"devices", "not supported by Swarm services"},
    {"domainname", "not supported by Swarm services"},
    {"external_links", "not supported by Swarm services"},
    {"ipc", "not supported by Swarm services"},
    {"links", "services reach each other by name on the stack's network"},
    {"mac_address", "not supported by Swarm services"},
    {"pid", "not supported by Swarm services"},
    {"privileged", "not supported by Swarm services"},
    {"security_opt", "not supported by Swarm services"},
    {"shm_size", "not supported by Swarm services"},
    {"userns_mode", "not supported by Swarm services"},
}};

// A comparison of text only: links and ".." are not resolved. The character after the prefix must
// be a slash, so "/opt/velun/data" is inside "/opt/velun" but "/opt/velun-data" is not. The root
// directory is the exception, since its own slash is already part of the prefix.
bool isInside(std::string_view path, std::string_view directory) {
    while (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
    // An empty directory is a prefix of everything, so without this line each absolute path would
    // count as inside.
    if (directory.empty()) return false;
    return path == directory || (path.starts_with(directory) && path.size() > directory.size() &&
                                 (path[directory.size()] == '/' || directory == "/"));
}

// The host side of a bind mount in either syntax, or "" for anything else.
std::string bindSource(const Json& volume) {
    // In the short syntax "./data:/data:ro" gives "./data". A named volume such as "data:/data"
    // gives "", because its source does not look like a path, and so does a bare "/data", which
    // has no colon and therefore no host side.
    if (volume.is_string()) {
        const std::string text = volume.get<std::string>();
        const std::string source = text.substr(0, text.find(':'));
        const bool path = source.starts_with('/') || source.starts_with('.') || source.starts_with('~');
        return path && text.find(':') != std::string::npos ? source : std::string();
    }
    if (volume.is_object() && volume.value("type", "") == "bind" && volume.contains("source") &&
        volume["source"].is_string())
        return volume["source"].get<std::string>();
    return {};
}

// Rewrites the definition in place and appends to `warnings`; nothing it finds here is a refusal.
// A value of an unexpected type can still throw from the JSON library, which prepareStackFile
// turns into an error.
void checkService(const std::string& service, Json& definition, std::string_view projectDir,
                  std::vector<std::string>& warnings) {
    // These keys are only reported; they stay in the definition that is written out.
    for (const auto& ignored : kIgnoredKeys) {
        if (definition.contains(ignored.key))
            warnings.push_back("Swarm ignores '" + std::string(ignored.key) + "' of service " + service +
                               ": " + std::string(ignored.why));
    }

    if (auto dependsOn = definition.find("depends_on");
        dependsOn != definition.end() && dependsOn->is_object()) {
        // The stack format takes a plain list, and Swarm starts services in no order anyway.
        Json names = Json::array();
        // The names are gathered in a separate array because the object being walked is replaced
        // afterwards. {"db": {"condition": "service_healthy"}} becomes ["db"] with one warning,
        // while "service_started" or no condition gives none.
        for (auto entry = dependsOn->begin(); entry != dependsOn->end(); ++entry) {
            const std::string& dependency = entry.key();
            names.push_back(dependency);
            const std::string condition = entry->is_object() ? entry->value("condition", "") : "";
            if (!condition.empty() && condition != "service_started")
                warnings.push_back("Swarm cannot honour 'depends_on' condition " + condition +
                                   " of service " + service + " on " + dependency +
                                   ": Swarm starts services in no order");
        }
        *dependsOn = std::move(names);
    }

    if (auto ports = definition.find("ports"); ports != definition.end() && ports->is_array()) {
        for (auto& port : *ports) {
            // A port in the short text form has no "published" member and is left alone, as is one
            // whose published port is already a number.
            auto published = port.is_object() ? port.find("published") : port.end();
            if (published == port.end() || !published->is_string()) continue;
            const std::string text = published->get<std::string>();
            // Turns "8080" into the number 8080, which the stack format expects. A range such as
            // "8000-8010" fails the digit test and stays text. The limit of five characters keeps
            // std::stoi within int, but a value like 70000 is still converted and not judged here.
            if (!text.empty() && text.size() <= 5 &&
                std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
                *published = std::stoi(text);
        }
    }

    if (auto volumes = definition.find("volumes"); volumes != definition.end() && volumes->is_array()) {
        for (auto& volume : *volumes) {
            const std::string source = bindSource(volume);
            // The directory test catches relative paths that Compose has already made absolute,
            // and the leading dot catches those still written as relative. An absolute source
            // outside the project gives no warning.
            if (!source.empty() && (isInside(source, projectDir) || source.starts_with('.')))
                warnings.push_back(
                    "Swarm cannot honour the bind mount " + source + " of service " + service +
                    ": it is a relative path, on this machine only, and other nodes do not have it");
            if (volume.is_object()) {
                if (auto bind = volume.find("bind"); bind != volume.end() && bind->is_object()) {
                    // Compose writes this key itself but the stack format does not know it. If it
                    // was the only option, the empty "bind" object goes too; the iterator is not
                    // used after that.
                    bind->erase("create_host_path");
                    if (bind->empty()) volume.erase("bind");
                }
            }
        }
    }
}

}  // namespace

// So "velun_1" passes, while "Velun" fails on its capital and "-velun" on its first character. The
// limit is 63 characters.
bool isValidStackName(std::string_view name) {
    auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    return !name.empty() && name.size() <= 63 && lowerOrDigit(name.front()) &&
           std::ranges::all_of(name, [&](char c) { return lowerOrDigit(c) || c == '-' || c == '_'; });
}

namespace {

// All checks come before any output is made, so a failure returns no half-built StackFile;
// warnings gathered up to that point are lost with it.
Result<StackFile> prepare(std::string_view resolvedJson, std::string_view projectDir,
                          const std::string& fallbackName) {
    // With exceptions turned off here, a syntax error yields a discarded value, which the next
    // line tests.
    Json file = Json::parse(resolvedJson, nullptr, false);
    if (file.is_discarded() || !file.is_object())
        return fail("the resolved Compose file is not a JSON object");
    auto services = file.find("services");
    if (services == file.end() || !services->is_object() || services->empty())
        return fail("the resolved Compose file has no services");

    StackFile stack;
    // A "name" that is not a string counts as missing. The fallback has to pass the same validity
    // check as a name from the file.
    stack.name =
        file.contains("name") && file["name"].is_string() ? file["name"].get<std::string>() : fallbackName;
    if (!isValidStackName(stack.name))
        return fail("the Compose project name '" + stack.name +
                    "' cannot name a stack (lower-case letters, digits, '-' and '_' only)");
    // The iterator refers into `file`, so the changes checkService makes are part of the text
    // dumped below.
    for (auto service = services->begin(); service != services->end(); ++service) {
        if (!service->is_object())
            return fail("service " + service.key() + " of the resolved Compose file is not an object");
        checkService(service.key(), *service, projectDir, stack.warnings);
    }
    // Only now: a key added or removed moves the others, and `services` with them.
    file.erase("name");
    // A version that Compose did write is kept. The name erased above is not lost: it travels in
    // stack.name and reaches docker as an argument of the deploy.
    if (!file.contains("version")) file["version"] = kStackFileVersion;
    // The replace handler writes a substitute character for invalid UTF-8, where the default
    // handler would throw.
    stack.content = file.dump(2, ' ', false, Json::error_handler_t::replace);
    return stack;
}

}  // namespace

Result<StackFile> prepareStackFile(std::string_view resolvedJson, std::string_view projectDir,
                                   const std::string& fallbackName) {
    // Switching off parse exceptions does not cover later access: a volume whose "type" is 5, for
    // instance, makes value("type", "") throw. Catching it here keeps the promise of the Result
    // return type.
    try {
        return prepare(resolvedJson, projectDir, fallbackName);
    } catch (const Json::exception& e) {
        // A key of an unexpected type (a number where a text belongs, say).
        return fail(std::string("the resolved Compose file is malformed: ") + e.what());
    }
}

}  // namespace internal::docker::swarm
