// A front end for workflow tests: records every call the workflows make,
// answers confirmations from a queue, and waits for the Manager's own tasks.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "workflows/task_runner.hpp"
#include "workflows/ui.hpp"

namespace workflow_tests {

struct Dialog {
    // choice: Yes, No or Cancel.
    enum class Kind { info, error, confirm, warning, confirmDefaultNo, choice };
    Kind kind;
    std::string title;
    std::string message;
    bool operator==(const Dialog&) const = default;
};

// What statusText() holds after setStatusNotInstalled.
inline constexpr const char* kStatusNotInstalled = "<not installed>";

class RecordingUi : public workflows::Ui {
public:
    void appendLog(const std::string& line) override;
    void clearLog() override;
    void setStatusLine(const std::string& text) override;
    void setStatusText(const std::string& text) override;
    // Recorded as the status text kStatusNotInstalled.
    void setStatusNotInstalled() override;
    void showInfo(const std::string& title, const std::string& message) override;
    void showError(const std::string& title, const std::string& message) override;
    void showWarning(const std::string& title, const std::string& message) override;
    void confirm(const std::string& title, const std::string& message,
                 std::function<void(bool)> onAnswer) override;
    // Recorded as Kind::confirmDefaultNo, answered as confirm is.
    void confirmDefaultNo(const std::string& title, const std::string& message,
                          std::function<void(bool)> onAnswer) override;
    void choose(const std::string& title, const std::string& message,
                std::function<void(Choice)> onAnswer) override;
    // Recorded as "<title>: <suggested>" in filesAsked().
    void chooseFileToWrite(const std::string& title, const std::string& suggested,
                           std::function<void(std::optional<std::string>)> onChosen) override;
    void showBusy(const std::string& title, const std::string& buttonLabel) override;
    void closeBusy() override;
    void setButtonStates(const workflows::ButtonStates& states) override;
    // Recorded in results() as "succeeded", "declined" or "failed: <message>".
    void workflowFinished(const internal::common::Result<void>& result) override;

    // The next confirmation gets this answer (a test that forgets one fails).
    void answerNext(bool yes);
    // The next confirmation waits until answerHeld() gives its answer, as a
    // dialog left open while the operator does something else.
    void holdNextAnswer();
    void answerHeld(bool yes);
    // Forgets what was recorded so far (log, history, dialogs, events, results),
    // for a table of cases run on one Manager.
    void clearRecord();
    // The next three-way question gets this answer; without one it is No, so
    // that a removal's backup question stays out of tests about other things.
    void chooseNext(Choice choice);
    // The next file chooser gives this (nothing: the operator closed it);
    // without one it gives the suggested file.
    void chooseFileNext(std::optional<std::string> path);
    std::vector<std::string> filesAsked() const;
    // The runner whose tasks waitForTasks waits for (the Manager's).
    void watch(workflows::TaskRunner& tasks);
    // Waits until every task, and every task those tasks started, has ended.
    void waitForTasks();

    std::string log() const;
    std::vector<std::string> logLines() const;
    // Every line ever appended, clearing or not, oldest first.
    std::vector<std::string> history() const;
    std::string statusLine() const;
    std::optional<std::string> statusText() const;
    std::vector<Dialog> dialogs() const;
    std::optional<workflows::ButtonStates> buttons() const;
    // "busy <title>|<label>", "closeBusy" and "buttons <install..refresh as 0/1>",
    // in the order they came, to check the end-of-task rule.
    std::vector<std::string> events() const;
    bool busyShown() const;
    std::vector<std::string> results() const;

private:
    // A Yes/No question of `kind`, answered from the queue.
    void ask(Dialog::Kind kind, const std::string& title, const std::string& message,
             std::function<void(bool)> onAnswer);

    mutable std::mutex mutex_;
    std::string log_;
    std::vector<std::string> history_;
    std::string statusLine_;
    std::optional<std::string> statusText_;
    std::vector<Dialog> dialogs_;
    std::optional<workflows::ButtonStates> buttons_;
    std::vector<std::string> events_;
    std::vector<std::string> results_;
    std::deque<std::optional<bool>> answers_;
    std::deque<Choice> choices_;
    std::deque<std::optional<std::string>> files_;
    std::vector<std::string> filesAsked_;
    std::function<void(bool)> held_;
    workflows::TaskRunner* tasks_ = nullptr;
};

}  // namespace workflow_tests
