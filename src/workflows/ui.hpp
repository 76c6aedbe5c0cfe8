// What a workflow needs from its front end: the operation log, the status line
// and status text, dialogs, the busy indicator and the action buttons. The Qt
// window and the terminal both implement it; the workflows themselves never see
// either. Background tasks run on the Manager's own TaskRunner.
//
// Every method may be called from any thread. An implementation hands each call
// to its own thread in the order the calls were made (the window: queued
// invocation on the GUI thread), so a task's log lines arrive in order.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "internal/common/error.hpp"
#include "internal/config/run_history.hpp"
#include "internal/diagnostics/report.hpp"

namespace workflows {

// Which of the action buttons can be pressed.
struct ButtonStates {
    bool install = false;
    bool start = false;
    bool open = false;
    bool update = false;
    bool stop = false;
    bool remove = false;
    bool refresh = false;
    // "Back Up..." needs an installation; "Restore..." can bring one to a new machine.
    bool backup = false;
    bool restore = false;
    bool diagnostics = false;
    bool rollback = false;

    bool operator==(const ButtonStates&) const = default;
};

class Ui {
public:
    virtual ~Ui() = default;

    // The log is one text; appendLog adds a line feed first unless it is empty.
    virtual void appendLog(const std::string& line) = 0;
    virtual void clearLog() = 0;

    // The status line above the settings ("Status: ...").
    virtual void setStatusLine(const std::string& text) = 0;
    // The summary on the "Container Status" tab.
    virtual void setStatusText(const std::string& text) = 0;
    // The "Container Status" tab once nothing is installed any more (the end
    // of a removal): a state to show, not a failure to report.
    virtual void setStatusNotInstalled() = 0;

    // Both return at once; nothing waits for the user.
    virtual void showInfo(const std::string& title, const std::string& message) = 0;
    virtual void showError(const std::string& title, const std::string& message) = 0;
    // Something the operator should look at, though the command did what it was asked.
    virtual void showWarning(const std::string& title, const std::string& message) {
        showInfo(title, message);
    }

    // A Yes/No question; onAnswer receives true for "Yes". It is called on the
    // front end's own thread (the GUI thread in the window).
    virtual void confirm(const std::string& title, const std::string& message,
                         std::function<void(bool)> onAnswer) = 0;
    // The same with "No" as the choice a window's Enter gives: for a question
    // whose "Yes" redoes or deletes what the operator may want to keep. A
    // terminal's questions take no for an answer by default already.
    virtual void confirmDefaultNo(const std::string& title, const std::string& message,
                                  std::function<void(bool)> onAnswer) {
        confirm(title, message, std::move(onAnswer));
    }

    // A question with three answers; closing it (or Enter, or an empty line) is Cancel.
    enum class Choice { yes, no, cancel };
    virtual void choose(const std::string& title, const std::string& message,
                        std::function<void(Choice)> onAnswer) {
        // A front end without a three-way question keeps to the answers that lose nothing.
        confirm(title, message,
                [onAnswer = std::move(onAnswer)](bool yes) { onAnswer(yes ? Choice::yes : Choice::cancel); });
    }

    // Where to write a file: the operator's choice, `suggested` offered first;
    // nothing when they chose none. Without a file chooser, `suggested` itself.
    virtual void chooseFileToWrite(const std::string& /*title*/, const std::string& suggested,
                                   std::function<void(std::optional<std::string>)> onChosen) {
        onChosen(suggested);
    }

    // The busy indicator of a long task; closing one already closed has no effect.
    virtual void showBusy(const std::string& title, const std::string& buttonLabel) = 0;
    virtual void closeBusy() = 0;

    // While paused, the busy indicator keeps off the terminal: an outside
    // program (pkexec's password prompt) talks to the user there. A window
    // has nothing to do.
    virtual void setBusyPaused(bool /*paused*/) {}

    virtual void setButtonStates(const ButtonStates& states) = 0;

    // What this front end's user does to install, to end "Please ... first.":
    // the window names its button, the terminal its command.
    virtual std::string installAction() const { return "click 'Install VELUN'"; }
    // Where this front end's user chooses another working directory, after "choose another one".
    virtual std::string workDirChoice() const { return "in the Working Directory field"; }

    // How the operator's last command ended, once per command: after its
    // task, or where it stopped before one (a refusal, a question answered
    // no: isDeclined). Its own lines and dialogs have said why already.
    virtual void workflowFinished(const internal::common::Result<void>& /*result*/) {}

    // A long task's run was added to the working directory's history, just
    // before its workflowFinished.
    virtual void runRecorded(const internal::config::RunRecord& /*record*/) {}

    // The doctor's report, once per run. By default a dialog with its lines:
    // an error dialog when a check failed, else an information dialog.
    virtual void showDiagnostics(const internal::diagnostics::Report& report) {
        const std::string text = internal::diagnostics::reportText(report);
        if (report.hasFailure())
            showError("Diagnostics", text);
        else
            showInfo("Diagnostics", text);
    }
};

}  // namespace workflows
