// The workflows' front end on a terminal: log lines and dialogs printed as they
// come, questions asked on the terminal, a spinner while a long task runs, and
// a loop that runs until every task has ended, noting how the workflow ended.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/terminal.hpp"
#include "workflows/ui.hpp"

namespace cli {

enum class Outcome { Succeeded, Failed, Declined };

struct TerminalUiOptions {
    // Every question is answered yes without asking.
    bool assumeYes = false;
    // Draw the spinner (only ever on a terminal).
    bool spinner = false;
};

class TerminalUi final : public workflows::Ui {
public:
    TerminalUi(Terminal terminal, TerminalUiOptions options);
    ~TerminalUi() override;
    TerminalUi(const TerminalUi&) = delete;
    TerminalUi& operator=(const TerminalUi&) = delete;

    void appendLog(const std::string& line) override;
    void clearLog() override;
    void setStatusLine(const std::string& text) override;
    void setStatusText(const std::string& text) override;
    void showInfo(const std::string& title, const std::string& message) override;
    void showError(const std::string& title, const std::string& message) override;
    void confirm(const std::string& title, const std::string& message, std::function<void(bool)> onAnswer) override;
    void showBusy(const std::string& title, const std::string& buttonLabel) override;
    void closeBusy() override;
    void setButtonStates(const workflows::ButtonStates& states) override;
    void runInBackground(std::function<void()> task) override;

    // Carries out every call on the front end's thread, in the order made,
    // until no call is waiting and no background task runs.
    void runUntilIdle();

    // How the workflow ended, by the rule every workflow follows: its first
    // result dialog tells (information: success, error: failure; the status
    // summary that some workflows run afterwards may add a second one), a
    // question answered no declines it, and no dialog at all is a success.
    Outcome outcome() const;

private:
    // On the front end's own thread the event runs at once, so that what the
    // workflows print themselves there (the Docker installation offer) follows
    // the lines logged before it; other threads queue it. (A workflow's handler
    // runs before any of its tasks, so nothing is queued ahead of it then.)
    void post(std::function<void()> event);
    // Always queued: a question is asked once the caller has returned, as a
    // dialog would open, so no workflow step runs inside another.
    void enqueue(std::function<void()> event);
    void print(std::ostream& stream, const std::string& text);
    void printBlock(std::ostream& stream, const std::string& title, const std::string& message);
    void ask(const std::string& title, const std::string& message, const std::function<void(bool)>& onAnswer);
    void noteOutcome(Outcome outcome);
    void drawSpinner();
    void eraseSpinner();

    Terminal terminal_;
    TerminalUiOptions options_;
    // The thread that made this front end; runUntilIdle must be called on it.
    std::thread::id frontEndThread_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> events_;
    int runningTasks_ = 0;
    std::vector<std::thread> tasks_;

    // Touched only on the thread in runUntilIdle.
    std::optional<std::string> busyTitle_;
    bool spinnerShown_ = false;
    std::size_t spinnerFrame_ = 0;
    std::optional<Outcome> outcome_;
};

}  // namespace cli
