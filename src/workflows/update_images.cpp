// Image steps of the update and the rollback, through the docker command on
// the route of the installation's context.
#include "workflows/update_images.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "internal/common/atomic_file.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/docker/compose.hpp"
#include "internal/docker/containers.hpp"
#include "internal/docker/context.hpp"
#include "internal/docker/shell_quote.hpp"
#include "internal/docker/wsl.hpp"
#include "internal/process/process.hpp"

namespace workflows {
namespace {

using internal::common::fail;
using internal::common::failWrapped;
using nlohmann::json;

constexpr std::size_t kImagesMaxBytes = 64 * 1024;
constexpr std::size_t kImagesMaxEntries = 64;
constexpr std::size_t kReferenceMaxBytes = 512;

internal::process::ProcessSpec dockerSpec(std::vector<std::string> args, const DockerContext& context,
                                          bool verbose) {
    args.insert(args.begin(), "docker");
    internal::process::ProcessSpec command;
    if (internal::docker::isWslContext(context.name))
        command.argv = internal::docker::wslArgv(internal::docker::wslDistroOf(context.name),
                                                 {"bash", "-c", internal::docker::shellQuoteAll(args)});
    else
        command.argv = std::move(args);
    command.output = internal::process::outputFor(verbose);
    return command;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

bool isImageId(const std::string& id) {
    constexpr std::string_view kPrefix = "sha256:";
    if (id.size() != kPrefix.size() + 64 || !id.starts_with(kPrefix)) return false;
    return std::all_of(id.begin() + kPrefix.size(), id.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What a Compose file may name an image by: no blanks, no control characters,
// nothing that docker would read as an option.
bool isPlainReference(const std::string& reference) {
    if (reference.empty() || reference.size() > kReferenceMaxBytes || reference.front() == '-') return false;
    return std::all_of(reference.begin(), reference.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7f; });
}

}  // namespace

Result<std::string> readDocker(std::vector<std::string> args, const DockerContext& context) {
    return internal::process::readProcessOutput(dockerSpec(std::move(args), context, false));
}

Result<void> pullImages(const std::string& dir, const DockerContext& context, bool verbose) {
    return internal::docker::runDockerCompose(dir, {"pull"}, context, verbose);
}

bool engineHasImagesOf(const std::string& dir, const DockerContext& context) {
    if (internal::docker::isWslContext(context.name)) return false;
    auto resolved = internal::process::readProcessOutput(
        internal::docker::buildDockerComposeCommand(dir, {"config", "--format", "json"}));
    if (!resolved) return false;
    const auto document = json::parse(*resolved, nullptr, false);
    const auto services = document.is_object() ? document.find("services") : document.end();
    if (services == document.end() || !services->is_object() || services->empty()) return false;
    for (const auto& [name, service] : services->items()) {
        const auto image = service.is_object() ? service.find("image") : service.end();
        if (image == service.end() || !image->is_string() || !isPlainReference(image->get<std::string>()))
            return false;
        if (!readDocker({"image", "inspect", "--format", "{{.Id}}", image->get<std::string>()}, context))
            return false;
    }
    return true;
}

Result<std::vector<PlatformImage>> projectImages(const std::string& installDir,
                                                 const DockerContext& context) {
    const std::string filter =
        internal::docker::projectFilter(internal::docker::projectDirectoryOf(installDir, context.name));
    auto listed = readDocker({"ps", "--all", "--quiet", "--no-trunc", "--filter", filter}, context);
    if (!listed) return fail(listed.error());
    const auto containers = wordsOf(*listed);
    std::vector<PlatformImage> images;
    if (containers.empty()) return images;
    std::vector<std::string> inspect = {"inspect", "--format", "{{.Image}} {{.Config.Image}}"};
    inspect.insert(inspect.end(), containers.begin(), containers.end());
    auto described = readDocker(std::move(inspect), context);
    if (!described) return fail(described.error());
    std::istringstream lines(*described);
    for (std::string line; std::getline(lines, line);) {
        const auto words = wordsOf(line);
        if (words.size() != 2 || !isImageId(words[0]) || !isPlainReference(words[1])) continue;
        PlatformImage image{words[0], words[1]};
        if (std::find(images.begin(), images.end(), image) == images.end())
            images.push_back(std::move(image));
    }
    return images;
}

Result<void> saveImages(const std::string& dir, const std::vector<PlatformImage>& images) {
    json list = json::array();
    for (const PlatformImage& image : images)
        list.push_back({{"id", image.id}, {"reference", image.reference}});
    auto path = internal::common::systemPath(internal::common::joinPath(dir, kImagesFileName));
    if (!path) return failWrapped("failed to note the images: ", path.error());
    if (auto written = internal::common::replaceWithOwnFile(*path, json{{"images", list}}.dump(2) + "\n");
        !written)
        return failWrapped("failed to note the images: ", written.error());
    return {};
}

Result<std::vector<PlatformImage>> decodeImages(const std::string& text) {
    const auto notANote = [] { return fail("not a note of images"); };
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception&) {
        return notANote();
    }
    if (!document.is_object()) return notANote();
    const auto list = document.find("images");
    if (list == document.end() || !list->is_array() || list->size() > kImagesMaxEntries) return notANote();
    std::vector<PlatformImage> images;
    for (const json& item : *list) {
        if (!item.is_object()) return notANote();
        const auto id = item.find("id");
        const auto reference = item.find("reference");
        if (id == item.end() || !id->is_string() || reference == item.end() || !reference->is_string())
            return notANote();
        PlatformImage image{id->get<std::string>(), reference->get<std::string>()};
        if (!isImageId(image.id) || !isPlainReference(image.reference)) return notANote();
        images.push_back(std::move(image));
    }
    return images;
}

Result<std::vector<PlatformImage>> loadImages(const std::string& dir) {
    auto path = internal::common::systemPath(internal::common::joinPath(dir, kImagesFileName));
    if (!path) return failWrapped("failed to read the note of images: ", path.error());
    auto text = internal::common::readRegularFileNoFollow(*path, kImagesMaxBytes);
    if (!text) {
        if (text.error().osError() == ENOENT) return std::vector<PlatformImage>{};
        return failWrapped("failed to read the note of images: ", text.error());
    }
    auto images = decodeImages(*text);
    if (!images) return failWrapped("failed to read the note of images: ", images.error());
    return images;
}

std::vector<std::string> removeUnusedImages(const std::vector<std::string>& candidates,
                                            const std::vector<std::string>& keep,
                                            const DockerContext& context, bool verbose) {
    std::vector<std::string> removed;
    std::set<std::string> done(keep.begin(), keep.end());
    for (const std::string& id : candidates) {
        if (!isImageId(id) || !done.insert(id).second) continue;
        // Any container at all, running or not, of this platform or another, keeps its image;
        // the engine would refuse too, but only for containers it still has.
        auto users = readDocker({"ps", "--all", "--quiet", "--filter", "ancestor=" + id}, context);
        if (!users || !wordsOf(*users).empty()) continue;
        // Never forced: an image tagged for something else as well stays.
        if (internal::process::runProcess(dockerSpec({"image", "rm", id}, context, verbose)))
            removed.push_back(id);
    }
    return removed;
}

Result<void> retagImages(const std::vector<PlatformImage>& images, const DockerContext& context,
                         bool verbose) {
    for (const PlatformImage& image : images) {
        if (!isImageId(image.id) || !isPlainReference(image.reference)) continue;
        if (auto tagged = internal::process::runProcess(
                dockerSpec({"tag", image.id, image.reference}, context, verbose));
            !tagged)
            return failWrapped("docker tag " + image.reference + ": ", tagged.error());
    }
    return {};
}

}  // namespace workflows
