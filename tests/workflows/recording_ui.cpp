// The recording front end: every call kept under one lock, in arrival order.
#include "recording_ui.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "workflows/log_text.hpp"
#include "workflows/workflow.hpp"

namespace workflow_tests {

namespace {

// One digit per button, in the order of the list below. With only `install` and `refresh` enabled
// the text is `buttons 1000001`. Tests that compare events depend on this order.
std::string describe(const workflows::ButtonStates& s) {
    std::string bits;
    for (bool on : {s.install, s.start, s.open, s.update, s.stop, s.remove, s.refresh})
        bits += on ? '1' : '0';
    return "buttons " + bits;
}

}  // namespace

// The line is kept twice: `log_` is the text as `appendLogLine` builds it up, while `history_`
// takes each line unchanged.
void RecordingUi::appendLog(const std::string& line) {
    std::lock_guard lock(mutex_);
    workflows::appendLogLine(log_, line);
    history_.push_back(line);
}

// `history_` is left alone, so a test can still find lines logged before the log was cleared.
void RecordingUi::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void RecordingUi::setStatusLine(const std::string& text) {
    std::lock_guard lock(mutex_);
    statusLine_ = text;
}

void RecordingUi::setStatusText(const std::string& text) {
    std::lock_guard lock(mutex_);
    statusText_ = text;
}

// Takes no lock here, because `setStatusText` takes it.
void RecordingUi::setStatusNotInstalled() { setStatusText(kStatusNotInstalled); }

void RecordingUi::showInfo(const std::string& title, const std::string& message) {
    std::lock_guard lock(mutex_);
    dialogs_.push_back({Dialog::Kind::info, title, message});
}

void RecordingUi::showWarning(const std::string& title, const std::string& message) {
    std::lock_guard lock(mutex_);
    dialogs_.push_back({Dialog::Kind::warning, title, message});
}

void RecordingUi::showError(const std::string& title, const std::string& message) {
    std::lock_guard lock(mutex_);
    dialogs_.push_back({Dialog::Kind::error, title, message});
}

void RecordingUi::confirm(const std::string& title, const std::string& message,
                          std::function<void(bool)> onAnswer) {
    ask(Dialog::Kind::confirm, title, message, std::move(onAnswer));
}

void RecordingUi::confirmDefaultNo(const std::string& title, const std::string& message,
                                   std::function<void(bool)> onAnswer) {
    ask(Dialog::Kind::confirmDefaultNo, title, message, std::move(onAnswer));
}

void RecordingUi::choose(const std::string& title, const std::string& message,
                         std::function<void(Choice)> onAnswer) {
    // With nothing queued by `chooseNext` the answer is `no`, and unlike in `ask` this is not
    // reported as a test failure.
    Choice choice = Choice::no;
    {
        std::lock_guard lock(mutex_);
        dialogs_.push_back({Dialog::Kind::choice, title, message});
        if (!choices_.empty()) {
            choice = choices_.front();
            choices_.pop_front();
        }
    }
    // Called after the lock is released, since the callback may go on to log or open another
    // dialog, which needs the same lock.
    onAnswer(choice);
}

void RecordingUi::chooseFileToWrite(const std::string& title, const std::string& suggested,
                                    std::function<void(std::optional<std::string>)> onChosen) {
    // Unless a test has queued something else, the suggested path is accepted. A queued `nullopt`
    // replaces it and reaches the callback as no path at all.
    std::optional<std::string> chosen = suggested;
    {
        std::lock_guard lock(mutex_);
        filesAsked_.push_back(title + ": " + suggested);
        if (!files_.empty()) {
            chosen = files_.front();
            files_.pop_front();
        }
    }
    onChosen(chosen);
}

void RecordingUi::chooseNext(Choice choice) {
    std::lock_guard lock(mutex_);
    choices_.push_back(choice);
}

void RecordingUi::chooseFileNext(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    files_.push_back(std::move(path));
}

std::vector<std::string> RecordingUi::filesAsked() const {
    std::lock_guard lock(mutex_);
    return filesAsked_;
}

// Answers come from the queue in the order they were added: true or false is passed on at once,
// while `nullopt` means that the confirmation stays open until `answerHeld`.
void RecordingUi::ask(Dialog::Kind kind, const std::string& title, const std::string& message,
                      std::function<void(bool)> onAnswer) {
    std::optional<bool> answer = false;
    {
        std::lock_guard lock(mutex_);
        dialogs_.push_back({kind, title, message});
        if (answers_.empty()) {
            // A question that the test didn't prepare for fails the test, but is still answered
            // with no, so the workflow can run to its end.
            ADD_FAILURE() << "unexpected confirmation: " << title;
        } else {
            answer = answers_.front();
            answers_.pop_front();
        }
        if (!answer) {
            // There is room for one held callback; a second held confirmation would replace the
            // first.
            held_ = std::move(onAnswer);
            return;
        }
    }
    onAnswer(*answer);
}

// Queued answers, the status texts, the last button states and `filesAsked_` stay as they are, so
// answers can be prepared before the record is cleared.
void RecordingUi::clearRecord() {
    std::lock_guard lock(mutex_);
    log_.clear();
    history_.clear();
    dialogs_.clear();
    events_.clear();
    results_.clear();
}

void RecordingUi::showBusy(const std::string& title, const std::string& buttonLabel) {
    std::lock_guard lock(mutex_);
    events_.push_back("busy " + title + "|" + buttonLabel);
}

void RecordingUi::closeBusy() {
    std::lock_guard lock(mutex_);
    events_.push_back("closeBusy");
}

// Kept both as the latest state and as an event, so that its place among the busy windows can be
// checked.
void RecordingUi::setButtonStates(const workflows::ButtonStates& states) {
    std::lock_guard lock(mutex_);
    buttons_ = states;
    events_.push_back(describe(states));
}

// Declining is carried as an error too, so it has to be told apart before the general failure
// case.
void RecordingUi::workflowFinished(const internal::common::Result<void>& result) {
    std::lock_guard lock(mutex_);
    if (result)
        results_.emplace_back("succeeded");
    else if (workflows::isDeclined(result.error()))
        results_.emplace_back("declined");
    else
        results_.push_back("failed: " + result.error().message());
}

void RecordingUi::answerNext(bool yes) {
    std::lock_guard lock(mutex_);
    answers_.push_back(yes);
}

void RecordingUi::holdNextAnswer() {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::nullopt);
}

// Swapping empties `held_`, so the callback runs once only. As it runs outside the lock, it may
// itself ask a question that is held in turn.
void RecordingUi::answerHeld(bool yes) {
    std::function<void(bool)> onAnswer;
    {
        std::lock_guard lock(mutex_);
        onAnswer.swap(held_);
    }
    ASSERT_TRUE(onAnswer) << "no confirmation is waiting";
    onAnswer(yes);
}

// Only the address is kept, so the runner must still exist whenever `waitForTasks` is called.
void RecordingUi::watch(workflows::TaskRunner& tasks) { tasks_ = &tasks; }

// No lock is held while waiting: the running tasks record through this object and would block for
// ever. The assertion leaves only this function, so the calling test goes on after a failure.
void RecordingUi::waitForTasks() {
    ASSERT_NE(tasks_, nullptr) << "watch() the Manager's tasks first";
    tasks_->waitAll();
}

// Like the other getters, it returns a copy made under the lock, which the caller can examine
// while tasks go on recording.
std::string RecordingUi::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::string> RecordingUi::logLines() const {
    std::vector<std::string> lines;
    const std::string text = log();
    if (text.empty()) return lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    // `getline` gives no empty last line after a final newline, so it is added here: `a` gives one
    // line, `a\n` gives two, the second one empty. An empty log gives none.
    if (text.back() == '\n') lines.emplace_back();
    return lines;
}

std::vector<std::string> RecordingUi::history() const {
    std::lock_guard lock(mutex_);
    return history_;
}

std::string RecordingUi::statusLine() const {
    std::lock_guard lock(mutex_);
    return statusLine_;
}

std::optional<std::string> RecordingUi::statusText() const {
    std::lock_guard lock(mutex_);
    return statusText_;
}

std::vector<Dialog> RecordingUi::dialogs() const {
    std::lock_guard lock(mutex_);
    return dialogs_;
}

std::optional<workflows::ButtonStates> RecordingUi::buttons() const {
    std::lock_guard lock(mutex_);
    return buttons_;
}

std::vector<std::string> RecordingUi::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// True once a busy window has been shown since the last `clearRecord`, even if it has been closed
// again. The space in the prefix belongs to the form that `showBusy` writes.
bool RecordingUi::busyShown() const {
    for (const auto& event : events())
        if (event.rfind("busy ", 0) == 0) return true;
    return false;
}

std::vector<std::string> RecordingUi::results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

}  // namespace workflow_tests
