// Gathering the bundle (the children at once, each capped) and writing it
// with libarchive into a private temporary file that replaces the target.
#include "internal/diagnostics/bundle.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <future>
#include <map>
#include <memory>

#include "internal/common/environment.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/common/temporary_file.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/config/config.hpp"
#include "internal/diagnostics/facts.hpp"
#include "internal/diagnostics/known_values.hpp"
#include "internal/diagnostics/masking.hpp"
#include "internal/docker/compose.hpp"
#include "internal/docker/containers.hpp"
#include "internal/docker/context.hpp"
#include "internal/docker/logs.hpp"
#include "internal/docker/swarm/stack.hpp"
#include "internal/docker/swarm/swarm.hpp"

namespace internal::diagnostics {

using common::fail;
using common::failWrapped;

namespace {

// A Compose file or an environment file is a few kilobytes; a log of 500
// lines rarely more than a megabyte.
constexpr std::size_t kFileLimit = 4 * 1024 * 1024;
constexpr std::size_t kLogLimit = 8 * 1024 * 1024;
constexpr std::size_t kMostFiles = 64;

bool endsWith(const std::string& name, std::string_view suffix) { return name.ends_with(suffix); }

bool isEnvironmentFile(const std::string& name) { return name == ".env" || endsWith(name, ".env"); }

bool isComposeFile(const std::string& name) {
    return isEnvironmentFile(name) || endsWith(name, ".yaml") || endsWith(name, ".yml");
}

// A service name as a file name: what Docker allows, nothing that climbs out.
std::string fileNameFor(const std::string& service) {
    std::string name;
    for (const char c : service)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    return name.empty() ? "unnamed" : name;
}

// The Compose files and environment files directly in the installation directory, sorted.
std::vector<std::string> composeFiles(const std::string& installDir) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(installDir.c_str()), ::closedir);
    if (!directory) return names;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !isComposeFile(name)) continue;
        names.push_back(name);
        if (names.size() == kMostFiles) break;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One service's log, the last `lines` lines, as `velun logs` would print it
// (Compose on the route of the context, or `docker service logs` for a
// stack's service), capped in time. `service` is a Compose service, or for a
// stack (`stack` not empty) the full name its manager gives.
Result<process::ProcessSpec> logsCommand(const std::string& installDir, const std::string& context,
                                         const std::string& stack, const std::string& service, int lines,
                                         std::chrono::seconds limit) {
    docker::LogOptions options{.tail = std::to_string(lines)};
    if (stack.empty()) options.services = {service};
    auto commands = docker::buildLogCommands(installDir, context, options, stack, {service});
    if (!commands) return std::unexpected(commands.error());
    process::ProcessSpec command = std::move(commands->front());
    command.argv = cappedCommand(command.argv, limit).argv;
    return command;
}

// The services whose logs go into the bundle: those of the listed Compose
// containers, or the stack's services as its manager names them.
Result<std::vector<std::string>> servicesOf(const std::string& listing, const std::string& stack,
                                            const std::string& context, std::chrono::seconds limit) {
    std::vector<std::string> services;
    if (!stack.empty()) {
        auto names = readCappedOutput(
            cappedDockerCommand({"stack", "services", "--format", "{{.Name}}", stack}, context, limit),
            limit);
        if (!names) return std::unexpected(names.error());
        std::string_view rest = *names;
        while (!rest.empty() && services.size() < kMostFiles) {
            const auto end = rest.find('\n');
            const std::string_view name = rest.substr(0, end);
            if (!name.empty()) services.emplace_back(name);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        }
        return services;
    }
    if (auto parsed = docker::parseDockerPs(listing))
        for (const auto& container : *parsed)
            if (!container.service.empty() &&
                std::find(services.begin(), services.end(), container.service) == services.end())
                services.push_back(container.service);
    return services;
}

// The values masked in every entry, and the entry that says how many where.
std::vector<MaskedValues> maskKnownValues(std::vector<BundleEntry>& entries, const KnownValues& values) {
    std::vector<MaskedValues> masked;
    for (auto& entry : entries) {
        std::size_t count = 0;
        entry.content = values.mask(entry.content, count);
        if (count > 0) masked.push_back({entry.name, count});
    }
    std::string text = "Every value of .env and velun.env of " + std::to_string(kShortestKnownValue) +
                       " characters or more is masked wherever it appears, raw, percent-encoded, "
                       "base64-encoded or escaped as JSON. Masked:\n";
    for (const auto& [entry, count] : masked) text += entry + ": " + std::to_string(count) + "\n";
    if (values.empty())
        text += "nothing: the environment files hold no such value, or could not be read\n";
    else if (masked.empty())
        text += "nothing: no such value appears outside the environment files\n";
    entries.push_back({kMaskedValuesEntry, text});
    return masked;
}

}  // namespace

Bundle collectBundle(const BundleInputs& inputs) {
    std::vector<BundleEntry> entries;
    std::string notCollected;
    auto missing = [&](const std::string& what, const common::Error& why) {
        notCollected += what + ": " + why.message() + "\n";
    };
    entries.push_back({"report.txt", reportText(inputs.report)});
    entries.push_back({"report.json", reportJson(inputs.report)});

    const std::string recordPath = config::configFilePath(inputs.workDir);
    if (auto text = config::readConfigText(recordPath))
        entries.push_back({config::kConfigFileName, maskSecrets(*text)});
    else
        missing(config::kConfigFileName, text.error());
    const auto record = config::LoadConfig(inputs.workDir);
    const std::string context = record ? docker::resolveContext(record->InstallDir).name
                                       : common::environmentVariable("VELUN_DOCKER_CONTEXT");
    const auto limit = inputs.childLimit;

    auto info = std::async(std::launch::async, [&] {
        return readCappedOutput(cappedDockerCommand({"info"}, context, limit), limit);
    });
    if (record) {
        for (const auto& name : composeFiles(record->InstallDir)) {
            auto text =
                common::readRegularFileNoFollow(common::joinPath(record->InstallDir, name), kFileLimit);
            if (!text) {
                missing("installation/" + name, text.error());
                continue;
            }
            entries.push_back({"installation/" + name,
                               isEnvironmentFile(name) ? maskEnvironmentFile(*text) : maskSecrets(*text)});
        }
        const auto arguments =
            docker::dockerPsArguments(docker::projectDirectoryOf(record->InstallDir, context));
        auto listing = readCappedOutput(cappedDockerCommand(arguments, context, limit), limit);
        if (listing) {
            entries.push_back({"containers.json", maskSecrets(*listing)});
            // Compose reads the stack's name from the files; it asks the engine nothing.
            const std::string stack = docker::swarm::isSwarmContext(context)
                                          ? docker::swarm::StackNameFor(record->InstallDir)
                                          : std::string();
            auto services = servicesOf(*listing, stack, context, limit);
            if (!services) missing("logs", services.error());
            std::map<std::string, std::future<Result<std::string>>> logs;
            for (const auto& service : services ? *services : std::vector<std::string>{})
                logs.emplace(service, std::async(std::launch::async, [&, service]() -> Result<std::string> {
                                 auto command = logsCommand(record->InstallDir, context, stack, service,
                                                            inputs.logLines, limit);
                                 if (!command) return std::unexpected(command.error());
                                 return readCappedOutput(*command, limit, kLogLimit);
                             }));
            for (auto& [service, log] : logs) {
                auto text = log.get();
                if (text)
                    entries.push_back({"logs/" + fileNameFor(service) + ".log", maskSecrets(*text)});
                else
                    missing("logs of " + common::printable(service), text.error());
            }
        } else {
            missing("containers.json", listing.error());
        }
    } else {
        missing("installation", record.error());
    }
    if (auto text = info.get())
        entries.push_back({"docker-info.txt", maskSecrets(*text)});
    else
        missing("docker-info.txt", text.error());
    if (!notCollected.empty()) entries.push_back({"not-collected.txt", maskSecrets(notCollected)});
    const KnownValues values = record ? environmentFileValues(record->InstallDir) : KnownValues({});
    auto masked = maskKnownValues(entries, values);
    return {std::move(entries), std::move(masked)};
}

Result<void> writeArchive(const std::string& file, const std::vector<BundleEntry>& entries) {
    const std::string failure = "failed to write the diagnostics bundle " + file + ": ";
    auto temporary = common::TemporaryFile::createBeside(file, "tmp", 0600);
    if (!temporary) return failWrapped(failure, temporary.error());
    // The umask can only take bits away; this makes sure none are added either.
    if (::fchmod(temporary->fd(), 0600) != 0)
        return failWrapped(failure, common::Error::fromErrno("chmod", errno));

    std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
    if (!writer) return fail(failure + "out of memory");
    auto archiveError = [&](const char* step) {
        const char* why = archive_error_string(writer.get());
        return fail(failure + step + ": " + (why != nullptr ? why : "unknown error"));
    };
    if (archive_write_add_filter_gzip(writer.get()) != ARCHIVE_OK ||
        archive_write_set_format_pax_restricted(writer.get()) != ARCHIVE_OK)
        return archiveError("set up");
    if (archive_write_open_fd(writer.get(), temporary->fd()) != ARCHIVE_OK) return archiveError("open");
    const time_t now = ::time(nullptr);
    for (const auto& entry : entries) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> header(archive_entry_new(),
                                                                        archive_entry_free);
        const std::string path = std::string(kBundleFolder) + "/" + entry.name;
        archive_entry_set_pathname(header.get(), path.c_str());
        archive_entry_set_filetype(header.get(), AE_IFREG);
        archive_entry_set_perm(header.get(), 0600);
        archive_entry_set_size(header.get(), static_cast<la_int64_t>(entry.content.size()));
        archive_entry_set_mtime(header.get(), now, 0);
        if (archive_write_header(writer.get(), header.get()) != ARCHIVE_OK) return archiveError(path.c_str());
        if (!entry.content.empty() &&
            archive_write_data(writer.get(), entry.content.data(), entry.content.size()) !=
                static_cast<la_ssize_t>(entry.content.size()))
            return archiveError(path.c_str());
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return archiveError("finish");
    if (auto flushed = temporary->flushAndClose(file); !flushed) return failWrapped(failure, flushed.error());
    if (auto placed = temporary->renameOver(file, "rename to " + file); !placed)
        return failWrapped(failure, placed.error());
    return {};
}

Result<std::vector<MaskedValues>> writeBundle(const std::string& file, const BundleInputs& inputs) {
    Bundle bundle = collectBundle(inputs);
    if (auto written = writeArchive(file, bundle.entries); !written) return std::unexpected(written.error());
    return std::move(bundle.masked);
}

}  // namespace internal::diagnostics
