// Writing and removing the block in the hosts file.

#include "build_settings.hpp"
#include "internal/common/atomic_file.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/hosts/block.hpp"
#include "internal/hosts/hosts.hpp"
#include "internal/hosts/input_checks.hpp"

namespace internal::hosts {
namespace {

using common::failWrapped;

// A FIFO or a device planted at the path must neither hang the helper nor
// exhaust its memory. The limit leaves room for block lists of millions of lines.
Result<std::string> readHostsFile(const std::string& path) {
    return common::readRegularFile(path, static_cast<size_t>(build_settings::kHostsMaxBytes));
}

// A hosts file bind-mounted into a container cannot be renamed over; rewriting
// it in place is the only way left there.
Result<void> replaceHostsContent(const std::string& hostsPath, std::string_view content) {
    return common::replaceFileContent(hostsPath, content, common::SymbolicLink::Follow,
                                      common::WhenRenameImpossible::RewriteInPlace);
}

}  // namespace

namespace detail {

Result<void> updateHostsFile(const std::string& hostsPath, const std::string& baseDomain,
                             const std::string& ipAddress, bool verbose) {
    if (verbose) common::printOutput("Updating hosts file: " + hostsPath + "\n");

    if (auto valid = checkHostsValues(baseDomain, ipAddress); !valid) return valid;

    auto path = common::systemPath(hostsPath);
    if (!path) return failWrapped("failed to read hosts file: ", path.error());
    auto content = readHostsFile(*path);
    if (!content)
        return failWrapped("failed to read hosts file: ", content.error(), " (may need admin/sudo)");

    const std::string updated =
        contentWithBlock(linesOutsideBlocks(*content), entryLine(baseDomain, ipAddress));
    if (auto written = replaceHostsContent(*path, updated); !written)
        return failWrapped("failed to write hosts file: ", written.error(), " (may need admin/sudo)");

    if (verbose) common::printOutput("Hosts file updated successfully\n");
    return {};
}

Result<void> removeVelunHostsFile(const std::string& hostsPath, bool verbose) {
    auto path = common::systemPath(hostsPath);
    if (!path) return failWrapped("failed to read hosts file: ", path.error());
    auto content = readHostsFile(*path);
    if (!content) return failWrapped("failed to read hosts file: ", content.error());

    if (auto written = replaceHostsContent(*path, contentWithoutBlock(linesOutsideBlocks(*content)));
        !written)
        return failWrapped("failed to write hosts file: ", written.error());

    if (verbose) common::printOutput("VELUN entries removed from hosts file\n");
    return {};
}

}  // namespace detail

Result<void> UpdateHosts(const std::string& baseDomain, const std::string& ipAddress, bool verbose) {
    return detail::updateHostsFile(kSystemHostsFile, baseDomain, ipAddress, verbose);
}

Result<void> RemoveVelunHosts(bool verbose) {
    return detail::removeVelunHostsFile(kSystemHostsFile, verbose);
}

}  // namespace internal::hosts
