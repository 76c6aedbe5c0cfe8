// The diagnostics workflow: the doctor's checks, optionally the bundle for a
// support request, and the report handed to the front end. It changes nothing,
// so it takes no lock and runs beside any other workflow.
#pragma once

#include <string>

#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

struct DoctorRequest {
    std::string workDir;
    std::string bundleFile;  // "" for none
};

class DoctorWorkflow final : public Workflow {
public:
    DoctorWorkflow(Manager& manager, DoctorRequest request);

    // Fails when a check failed (after showing the report) or the bundle could not be written.
    Result<void> execute() override;

private:
    DoctorRequest request_;
};

}  // namespace workflows
