// The workflows' front end on a terminal: log lines, dialogs and the core's
// output stream printed as they happen, from any thread, under one lock;
// questions asked on the terminal by the front end's loop; a spinner while a long
// task runs; and the loop runs until every task has ended, keeping the
// workflow's result.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "cli/terminal.hpp"
#include "internal/common/output_stream.hpp"
#include "workflows/task_runner.hpp"
#include "workflows/ui.hpp"

namespace cli {

struct TerminalUiOptions {
    // Every question is answered yes without asking.
    bool assumeYes = false;
    // Draw the spinner (only ever on a terminal).
    bool spinner = false;
};

class TerminalUi final : public workflows::Ui {
public:
    TerminalUi(Terminal terminal, TerminalUiOptions options);
    TerminalUi(const TerminalUi&) = delete;
    TerminalUi& operator=(const TerminalUi&) = delete;

    void appendLog(const std::string& line) override;
    void clearLog() override;
    void setStatusLine(const std::string& text) override;
    void setStatusText(const std::string& text) override;
    void setStatusNotInstalled() override;
    void showInfo(const std::string& title, const std::string& message) override;
    void showError(const std::string& title, const std::string& message) override;
    void showWarning(const std::string& title, const std::string& message) override;
    void confirm(const std::string& title, const std::string& message,
                 std::function<void(bool)> onAnswer) override;
    // "[y/n/C]": an empty or other answer is Cancel; --yes answers yes.
    void choose(const std::string& title, const std::string& message,
                std::function<void(Choice)> onAnswer) override;
    void showBusy(const std::string& title, const std::string& buttonLabel) override;
    void closeBusy() override;
    void setBusyPaused(bool paused) override;
    void setButtonStates(const workflows::ButtonStates& states) override;
    std::string installAction() const override { return "run 'velun install'"; }
    std::string workDirChoice() const override { return "with --work-dir"; }
    void workflowFinished(const internal::common::Result<void>& result) override;
    // Kept for the command to print once the workflow has ended (text or JSON).
    void showDiagnostics(const internal::diagnostics::Report& report) override;

    // Asks the questions on the front end's thread, in the order they were
    // put, and draws the spinner, until no question waits and no task of
    // `tasks` runs.
    void runUntilIdle(workflows::TaskRunner& tasks);

    // How the command's workflow ended; nothing before it has.
    std::optional<internal::common::Result<void>> result() const;
    // The diagnostics report, once the doctor has shown one.
    std::optional<internal::diagnostics::Report> diagnostics() const;

private:
    // Each prints at once under the lock, wiping the spinner first.
    void print(std::ostream& stream, std::string_view text);
    void printBlock(std::ostream& stream, const std::string& title, const std::string& message);
    void printStream(internal::common::Channel channel, std::string_view text);
    // Run by the loop: a question is asked once the caller has returned, as a
    // dialog would open, so no workflow step runs inside another.
    void ask(const std::string& title, const std::string& message, const std::function<void(bool)>& onAnswer);
    // Puts a question for the loop to ask.
    void enqueue(std::function<void()> question);
    // The question asked and its answer read: 'y' or 'n' for those letters or
    // words in any case, else nothing; --yes gives 'y'. `prompt` shows the answers.
    std::optional<char> askFor(const std::string& title, const std::string& message,
                               const std::string& prompt);
    // These three expect the lock held.
    void printLocked(std::ostream& stream, std::string_view text);
    void drawSpinnerLocked();
    void eraseSpinnerLocked();

    Terminal terminal_;
    TerminalUiOptions options_;

    // The one lock: over the terminal's two streams and everything below.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> questions_;
    std::optional<std::string> busyTitle_;
    bool busyPaused_ = false;
    bool spinnerShown_ = false;
    std::size_t spinnerFrame_ = 0;
    std::optional<internal::common::Result<void>> result_;
    std::optional<internal::diagnostics::Report> diagnostics_;

    // Last, so that it goes first: no stream line reaches a half-destroyed front end.
    internal::common::ScopedOutputListener streamListener_;
};

}  // namespace cli
