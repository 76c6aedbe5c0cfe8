// A workflow is one command the operator gives (install, start, stop, status,
// update, removal, browser): a small class built with what it works on, run
// once through execute(), whose result says how it ended. The Manager is the
// context every workflow shares (settings, record, Ui, task runner, lock, log).
#pragma once

#include <string>

#include "internal/common/error.hpp"

namespace workflows {

class Manager;

class Workflow {
public:
    explicit Workflow(Manager& manager) : manager_(manager) {}
    virtual ~Workflow() = default;
    Workflow(const Workflow&) = delete;
    Workflow& operator=(const Workflow&) = delete;

    // Runs the workflow's steps in order and stops at the first that fails;
    // the failing step has already logged and shown why.
    virtual internal::common::Result<void> execute() = 0;

protected:
    // Before the platform is stopped: an interruption the operator asked for
    // (Ctrl-C, SIGTERM) ends the workflow here, with nothing changed.
    internal::common::Result<void> endIfInterrupted(const std::string& title);

    Manager& manager_;
};

// The result of a question answered no: the workflow did not fail, but did
// not do what it was asked either (`velun` exits with its own status).
internal::common::Error declined(const std::string& what);
bool isDeclined(const internal::common::Error& error);

}  // namespace workflows
