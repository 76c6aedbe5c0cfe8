// Matching the argument list against the two operations and running the one named.
#include "hosts_helper/helper_command.hpp"

#include "internal/hosts/hosts.hpp"
#include "internal/hosts/input_checks.hpp"

namespace hosts_helper {
namespace {

constexpr const char* kName = "velun-hosts-helper: ";
constexpr const char* kUsage =
    "usage: velun-hosts-helper update BASE_DOMAIN IP_ADDRESS | velun-hosts-helper remove";

// A wrong argument list also gets the usage; a wrong value only its reason.
int refuse(std::ostream& report, const std::string& why, bool withUsage = true) {
    report << kName << why << "; nothing was changed";
    if (withUsage) report << " (" << kUsage << ")";
    report << "\n";
    return kRefused;
}

int update(const std::string& baseDomain, const std::string& ipAddress, std::ostream& report) {
    // Checked here as well as in UpdateHosts, so that a bad value reads as a
    // refusal (its own exit status) rather than as a failed write: running as
    // root for another user, it takes nothing on its caller's word.
    if (auto valid = internal::hosts::checkHostsValues(baseDomain, ipAddress); !valid)
        return refuse(report, valid.error().message(), false);
    if (auto written = internal::hosts::UpdateHosts(baseDomain, ipAddress, false); !written) {
        report << kName << written.error().message() << "\n";
        return kFailed;
    }
    report << kName << "VELUN entries for " << baseDomain << " written to "
           << internal::hosts::kSystemHostsFile << "\n";
    return kDone;
}

int remove(std::ostream& report) {
    if (auto removed = internal::hosts::RemoveVelunHosts(false); !removed) {
        report << kName << removed.error().message() << "\n";
        return kFailed;
    }
    report << kName << "VELUN entries removed from " << internal::hosts::kSystemHostsFile << "\n";
    return kDone;
}

}  // namespace

int runHelperCommand(const std::vector<std::string>& arguments, std::ostream& report) {
    if (arguments.empty()) return refuse(report, "no operation given");
    const std::string& operation = arguments.front();
    if (operation == "update") {
        if (arguments.size() != 3)
            return refuse(report, "update takes exactly a base domain and an IP address");
        return update(arguments[1], arguments[2], report);
    }
    if (operation == "remove") {
        if (arguments.size() != 1) return refuse(report, "remove takes no further arguments");
        return remove(report);
    }
    return refuse(report, "unknown operation \"" + internal::hosts::shownInput(operation) + "\"");
}

}  // namespace hosts_helper
