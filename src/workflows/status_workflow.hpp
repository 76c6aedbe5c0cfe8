// The status workflow: the summary of the record as it was loaded.
#pragma once

#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class StatusWorkflow final : public Workflow {
public:
    StatusWorkflow(Manager& manager, Config record);

    Result<void> execute() override;

private:
    Config record_;
};

}  // namespace workflows
