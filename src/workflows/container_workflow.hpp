// The start and stop workflows' long task: `docker compose up -d` / `down` for
// the installation (or the stack deployed / removed), after putting right an
// update that was killed part-way.
#pragma once

#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class ContainerWorkflow final : public Workflow {
public:
    enum class Action { Start, Stop };

    ContainerWorkflow(Manager& manager, Action action, Config loaded, Settings settings);

    Result<void> execute() override;

    // The dialog title of a failure, also before the task ("Start Failed").
    static const char* failedTitle(Action action);

private:
    Result<void> run(const Config& record);
    void announce();

    Action action_;
    Config loaded_;
    Settings settings_;
};

}  // namespace workflows
