// The engine-side steps: every name and label Docker gives back is checked
// before it is used on a command line or written into an archive.
#include "internal/backup/engine.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <future>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/docker/compose.hpp"
#include "internal/docker/compose_volumes.hpp"
#include "internal/docker/engine_api.hpp"
#include "internal/docker/wsl.hpp"
#include "internal/process/process.hpp"

namespace internal::backup {
namespace {

using common::fail;
using common::failWrapped;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

Result<std::string> dockerOutput(const docker::ResolvedContext& context,
                                 const std::vector<std::string>& arguments) {
    return process::readProcessOutput({.argv = dockerArguments(context, arguments)});
}

bool isHexId(std::string_view id) {
    if (id.starts_with("sha256:")) id.remove_prefix(7);
    return !id.empty() && id.size() <= 64 &&
           std::ranges::all_of(id, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The units of Docker's human-readable sizes ("1.074GB", "512kB", "0B").
std::uint64_t parseHumanSize(std::string_view text) {
    double number = 0;
    std::size_t used = 0;
    try {
        number = std::stod(std::string(text), &used);
    } catch (...) {
        return 0;
    }
    const std::string_view unit = text.substr(used);
    double scale = 1;
    if (unit == "kB" || unit == "KB")
        scale = 1e3;
    else if (unit == "MB")
        scale = 1e6;
    else if (unit == "GB")
        scale = 1e9;
    else if (unit == "TB")
        scale = 1e12;
    else if (unit != "B")
        return 0;
    const double bytes = number * scale;
    if (!(bytes > 0)) return 0;
    // Converting a double past the type's range is undefined; no disk holds that much anyway.
    constexpr double kMost = 1.8e19;
    return bytes >= kMost ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(bytes);
}

}  // namespace

std::vector<std::string> dockerCommand(const docker::ResolvedContext& context) {
    // As root, with the distribution's name cleaned, as every other docker step in WSL runs.
    if (docker::isWslContext(context.name))
        return docker::wslArgv(docker::wslDistroOf(context.name), {"docker"});
    return {"docker"};
}

std::vector<std::string> dockerArguments(const docker::ResolvedContext& context,
                                         const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = dockerCommand(context);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

namespace {

// Never started, so it needs nothing inside the image: no shell, no tar, not
// even the entry point named here.
constexpr const char* kNeverStarted = "/velun-never-started";

// The same container as the CLI's create below, asked of the API: nothing the
// image holds is run, so nothing in it needs to be there.
std::string helperDefinition(const std::string& image, const std::string& volume) {
    const nlohmann::json definition = {
        {"Image", image},
        {"Entrypoint", {kNeverStarted}},
        {"Labels", {{kHelperLabel, "1"}}},
        {"HostConfig", {{"NetworkMode", "none"}, {"Binds", {volume + ":/" + kHelperMount + ":nocopy"}}}}};
    return definition.dump();
}

}  // namespace

Result<HelperContainer> HelperContainer::create(const std::string& image, const std::string& volume,
                                                const docker::ResolvedContext& context,
                                                const std::optional<std::string>& engineSocket) {
    if (!isVolumeName(volume)) return fail("not a volume name: " + common::printable(volume));
    const std::string failure = "could not create a container for volume " + volume + ": ";
    if (engineSocket) {
        auto reply =
            docker::askEngine(*engineSocket, "POST", "/containers/create", helperDefinition(image, volume));
        // Without an answer (the download module missing, the transfer broken
        // off) the CLI is asked instead; a helper the engine made meanwhile
        // carries the label, so the next backup removes it.
        if (reply && reply->connected) {
            if (reply->status != 201)
                return fail(failure + docker::engineErrorText(reply->status, reply->body));
            const auto created = nlohmann::json::parse(reply->body, nullptr, false);
            if (!created.is_object() || !created.contains("Id") || !created["Id"].is_string() ||
                !docker::isContainerId(created["Id"].get<std::string>()))
                return fail(failure + "the Docker engine gave no container ID");
            return HelperContainer(created["Id"].get<std::string>(), context, engineSocket);
        }
    }
    auto created = dockerOutput(
        context, {"create", "--label", std::string(kHelperLabel) + "=1", "--network", "none", "--entrypoint",
                  kNeverStarted, "--volume", volume + ":/" + kHelperMount + ":nocopy", image});
    if (!created) return failWrapped(failure, created.error());
    const auto lines = linesOf(*created);
    if (lines.empty() || !isHexId(lines.back())) return fail(failure + "docker gave no container ID");
    return HelperContainer(lines.back(), context, std::nullopt);
}

HelperContainer::HelperContainer(std::string id, docker::ResolvedContext context,
                                 std::optional<std::string> engineSocket)
    : id_(std::move(id)), context_(std::move(context)), engineSocket_(std::move(engineSocket)) {}

HelperContainer::HelperContainer(HelperContainer&& other) noexcept
    : id_(std::exchange(other.id_, {})),
      context_(std::move(other.context_)),
      engineSocket_(std::move(other.engineSocket_)) {}

HelperContainer::~HelperContainer() {
    if (id_.empty()) return;
    if (engineSocket_) {
        auto removed = docker::askEngine(*engineSocket_, "DELETE", "/containers/" + id_ + "?force=1");
        // Gone already counts as removed; anything else is left to the CLI.
        if (removed && removed->connected && (removed->status == 204 || removed->status == 404)) return;
    }
    [[maybe_unused]] auto removed =
        process::runProcess({.argv = dockerArguments(context_, {"rm", "-f", id_})});
}

void removeStaleHelpers(const docker::ResolvedContext& context) {
    auto listed = dockerOutput(context, {"ps", "-aq", "--filter", std::string("label=") + kHelperLabel});
    if (!listed) return;
    for (const auto& id : linesOf(*listed))
        if (isHexId(id)) [[maybe_unused]]
            auto removed = process::runProcess({.argv = dockerArguments(context, {"rm", "-f", id})});
}

Result<void> recreateVolume(const VolumeInfo& volume, const docker::ResolvedContext& context) {
    if (!isVolumeName(volume.name)) return fail("not a volume name: " + common::printable(volume.name));
    if (dockerOutput(context, {"volume", "inspect", "--format", "{{.Name}}", volume.name})) {
        if (auto removed = dockerOutput(context, {"volume", "rm", volume.name}); !removed)
            return failWrapped("could not empty volume " + volume.name + ": ", removed.error());
    }
    std::vector<std::string> arguments = {"volume", "create"};
    for (const auto& [key, value] : volume.labels) {
        arguments.push_back("--label");
        arguments.push_back(key + "=" + value);
    }
    arguments.push_back(volume.name);
    if (auto created = dockerOutput(context, arguments); !created)
        return failWrapped("could not create volume " + volume.name + ": ", created.error());
    return {};
}

std::uint64_t reportedVolumesSize(const std::vector<VolumeInfo>& volumes,
                                  const docker::ResolvedContext& context) {
    if (volumes.empty()) return 0;
    return volumesSizeInTable(volumes, diskUsageTable(context).value_or(""));
}

std::optional<std::string> diskUsageTable(const docker::ResolvedContext& context) {
    auto table = dockerOutput(context, {"system", "df", "-v"});
    if (!table) return std::nullopt;
    return std::move(*table);
}

std::uint64_t volumesSizeInTable(const std::vector<VolumeInfo>& volumes, std::string_view table) {
    std::uint64_t total = 0;
    bool inVolumes = false;
    for (const auto& line : linesOf(std::string(table))) {
        if (line.starts_with("VOLUME NAME")) {
            inVolumes = true;
            continue;
        }
        if (!inVolumes) continue;
        std::istringstream fields(line);
        std::string name, links, size;
        if (!(fields >> name >> links >> size)) {
            inVolumes = false;
            continue;
        }
        if (std::ranges::any_of(volumes, [&](const VolumeInfo& volume) { return volume.name == name; })) {
            const std::uint64_t bytes = parseHumanSize(size);
            total = bytes > std::numeric_limits<std::uint64_t>::max() - total
                        ? std::numeric_limits<std::uint64_t>::max()
                        : total + bytes;
        }
    }
    return total;
}

Result<FoundVolumes> findVolumes(const VolumeSource& source, const docker::ResolvedContext& context) {
    // Asked at once: the engine's whole list of volumes and the labelled ones
    // cost one docker call's time, Compose's reading of its file meanwhile.
    auto everyVolume = std::async([&] { return dockerOutput(context, {"volume", "ls", "-q"}); });
    auto labelled = std::async([&]() -> Result<std::string> {
        if (source.project.empty()) return std::string();
        const char* label = source.swarm ? kStackNamespaceLabel : kComposeProjectLabel;
        return dockerOutput(context, {"volume", "ls", "-q", "--filter",
                                      std::string("label=") + label + "=" + source.project});
    });
    std::vector<std::string> names = source.volumes;
    names.insert(names.end(), std::begin(docker::kPlatformVolumeNames),
                 std::end(docker::kPlatformVolumeNames));
    FoundVolumes found;
    if (!source.installDir.empty()) {
        if (auto declared = docker::ComposeFileVolumes(source.installDir, source.project, context))
            names.insert(names.end(), declared->begin(), declared->end());
        else
            found.composeUnread = declared.error().message();
    }
    auto listed = labelled.get();
    if (!listed) return failWrapped("could not list the volumes: ", listed.error());
    for (auto& name : linesOf(*listed)) names.push_back(std::move(name));
    auto present = everyVolume.get();
    if (!present) return failWrapped("could not list the volumes: ", present.error());
    const auto held = linesOf(*present);
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const auto& name : names) {
        if (!isVolumeName(name)) return fail("not a volume name: " + common::printable(name));
        // One the Compose file names that nothing made yet holds no data.
        if (std::ranges::find(held, name) == held.end()) continue;
        auto labels = dockerOutput(context, {"volume", "inspect", "--format", "{{json .Labels}}", name});
        if (!labels) return failWrapped("could not read volume " + name + ": ", labels.error());
        VolumeInfo info{.name = name, .labels = {}};
        const auto parsed = nlohmann::json::parse(*labels, nullptr, false);
        if (parsed.is_object())
            for (const auto& [key, value] : parsed.items())
                if (value.is_string()) info.labels[key] = value.get<std::string>();
        found.volumes.push_back(std::move(info));
    }
    return found;
}

std::optional<std::string> otherProjectOf(const VolumeInfo& volume, const std::string& project) {
    if (std::ranges::find(docker::kPlatformVolumeNames, volume.name) !=
        std::end(docker::kPlatformVolumeNames))
        return std::nullopt;
    for (const char* label : {kComposeProjectLabel, kStackNamespaceLabel})
        if (const auto found = volume.labels.find(label);
            found != volume.labels.end() && found->second != project)
            return found->second;
    return std::nullopt;
}

Result<ProjectContainers> projectContainers(const VolumeSource& source,
                                            const docker::ResolvedContext& context) {
    const char* label = source.swarm ? kStackNamespaceLabel : kComposeProjectLabel;
    auto containers = dockerOutput(context, {"ps", "-aq", "--no-trunc", "--filter",
                                             std::string("label=") + label + "=" + source.project});
    if (!containers) return failWrapped("could not list the containers: ", containers.error());
    std::vector<std::string> arguments = {
        "inspect", "--format",
        R"({{.Image}}{{range .Mounts}}{{if eq .Type "volume"}} {{.Name}}{{end}}{{end}})"};
    for (const auto& id : linesOf(*containers))
        if (isHexId(id)) arguments.push_back(id);
    ProjectContainers found;
    if (arguments.size() == 3) return found;
    auto inspected = dockerOutput(context, arguments);
    if (!inspected) return failWrapped("could not read the containers' images: ", inspected.error());
    for (const auto& line : linesOf(*inspected)) {
        std::istringstream words(line);
        std::string id;
        if (!(words >> id) || !isHexId(id)) continue;
        if (std::ranges::find(found.imageIds, id) == found.imageIds.end()) found.imageIds.push_back(id);
        for (std::string volume; words >> volume;)
            if (isVolumeName(volume) && std::ranges::find(found.volumes, volume) == found.volumes.end())
                found.volumes.push_back(volume);
    }
    return found;
}

Result<std::vector<std::string>> projectImageIds(const VolumeSource& source,
                                                 const docker::ResolvedContext& context) {
    auto found = projectContainers(source, context);
    if (!found) return std::unexpected(found.error());
    return std::move(found->imageIds);
}

std::optional<std::string> firstPresentImage(const std::vector<std::string>& imageIds,
                                             const docker::ResolvedContext& context) {
    for (const auto& id : imageIds) {
        if (id.empty() || id.front() == '-') continue;
        if (dockerOutput(context, {"image", "inspect", "--format", "{{.Id}}", id})) return id;
    }
    return std::nullopt;
}

Result<std::string> composeProjectOf(const std::string& installDir, const docker::ResolvedContext& context) {
    auto isProjectName = [](const std::string& name) {
        return !name.empty() && name.size() <= 255 && std::ranges::all_of(name, [](char c) {
            return std::islower(static_cast<unsigned char>(c)) ||
                   std::isdigit(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        });
    };
    if (!docker::isWslContext(context.name)) {
        auto resolved = process::readProcessOutput(
            docker::buildDockerComposeCommand(installDir, {"config", "--format", "json"}));
        if (resolved) {
            const auto parsed = nlohmann::json::parse(*resolved, nullptr, false);
            if (parsed.is_object() && parsed.contains("name") && parsed["name"].is_string() &&
                isProjectName(parsed["name"].get<std::string>()))
                return parsed["name"].get<std::string>();
        }
    }
    auto labelled = dockerOutput(
        context, {"ps", "-a", "--filter", "label=com.docker.compose.project.working_dir=" + installDir,
                  "--format", "{{.Label \"com.docker.compose.project\"}}"});
    if (labelled)
        for (const auto& name : linesOf(*labelled))
            if (isProjectName(name)) return name;
    // Compose's own rule for a project without a name: the directory's, lower case.
    std::string name;
    for (char c : common::baseName(installDir)) {
        const auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::isalnum(static_cast<unsigned char>(lower)) || lower == '_' || lower == '-')
            name.push_back(lower);
    }
    if (!isProjectName(name))
        return fail("could not tell the Compose project of " + common::printable(installDir));
    return name;
}

std::string defaultArchiveName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "velun-backup-%Y%m%d-%H%M%S", &local);
    return std::string(text) + kArchiveSuffix;
}

}  // namespace internal::backup
