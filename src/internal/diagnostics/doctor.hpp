// The doctor: every check run on the machine as it is, the ones that wait on
// children at the same time, each independent of the others.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "internal/diagnostics/report.hpp"
#include "internal/hosts/hosts.hpp"

namespace internal::diagnostics {

struct DoctorInputs {
    std::string workDir;  // where the installation record is
    std::string hostsPath = hosts::kSystemHostsFile;
    std::string procRoot = "/proc";
    std::vector<int> ports = {80, 443};
    // The longest any one child may run, and the longest a name may take to resolve.
    std::chrono::seconds childLimit{5};
    std::chrono::milliseconds nameLimit{3000};
    std::chrono::milliseconds adminLimit{3000};
};

// The report, in a fixed order: the engine, Compose, the docker group, the
// disk, the ports, the record, the installation directory, an interrupted
// update, the hosts block, the names, the admin address, the clock. The checks
// that need an installation (the directory, the hosts block, the names, the
// admin address) are left out when nothing is installed.
Report runDoctor(const DoctorInputs& inputs);

// The doctor's port checks on their own, for a step about to publish `ports`:
// each free, held by the installation's own containers (`installDir`, listed
// only when a port is taken), or held by another process, named.
struct PortInputs {
    std::vector<int> ports;
    std::string installDir;
    std::string dockerContext;
    std::string procRoot = "/proc";
    std::chrono::seconds childLimit{5};
};
std::vector<CheckResult> checkPorts(const PortInputs& inputs);

}  // namespace internal::diagnostics
