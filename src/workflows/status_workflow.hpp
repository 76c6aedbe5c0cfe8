// The status workflow: the summary of the record as it was loaded.
#pragma once

#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class StatusWorkflow final : public Workflow {
public:
    // `report`: the operator asked for it, so containers that cannot be listed
    // fail it with a dialog; at the end of a task they are only a warning line.
    StatusWorkflow(Manager& manager, Config record, bool report);

    Result<void> execute() override;

private:
    Config record_;
    bool report_;
};

}  // namespace workflows
