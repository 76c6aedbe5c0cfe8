// The terminal front end. Whatever a thread prints (a log line, a dialog, a
// line of the core's output stream) is printed at once under one lock, so the
// terminal shows it in the order it happened; only questions wait for the loop.
#include "cli/terminal_ui.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string_view>

#include "internal/common/interruption.hpp"
#include "internal/common/printable.hpp"

namespace cli {

namespace {

using internal::common::Channel;
using internal::common::ScopedOutputListener;

constexpr std::array<std::string_view, 10> kSpinnerFrames = {"⠋", "⠙", "⠹", "⠸", "⠼",
                                                             "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr auto kSpinnerInterval = std::chrono::milliseconds(120);

// 'y' for "y" or "yes", 'n' for "n" or "no", in any case and blanks around; else nothing.
std::optional<char> answerLetter(std::string answer) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    answer.erase(answer.begin(), std::find_if(answer.begin(), answer.end(), notSpace));
    answer.erase(std::find_if(answer.rbegin(), answer.rend(), notSpace).base(), answer.end());
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (answer == "y" || answer == "yes") return 'y';
    if (answer == "n" || answer == "no") return 'n';
    return std::nullopt;
}

}  // namespace

TerminalUi::TerminalUi(Terminal terminal, TerminalUiOptions options)
    : terminal_(terminal),
      options_(options),
      streamListener_([this](Channel channel, std::string_view text) { printStream(channel, text); },
                      ScopedOutputListener::Standard::Replace) {
    options_.spinner = options_.spinner && terminal_.outputIsTerminal;
}

void TerminalUi::appendLog(const std::string& line) { print(terminal_.out, line + "\n"); }

// A terminal cannot take back what it printed; each workflow's lines simply follow the last.
void TerminalUi::clearLog() {}

// The status line repeats what the log and the summary already say.
void TerminalUi::setStatusLine(const std::string&) {}

void TerminalUi::setStatusText(const std::string& text) { print(terminal_.out, "\n" + text + "\n"); }

// The removal's own lines have just said it; a terminal has no tab to put right.
void TerminalUi::setStatusNotInstalled() {}

void TerminalUi::showInfo(const std::string& title, const std::string& message) {
    printBlock(terminal_.out, title, message);
}

void TerminalUi::showError(const std::string& title, const std::string& message) {
    printBlock(terminal_.err, title, message);
}

void TerminalUi::showWarning(const std::string& title, const std::string& message) {
    printBlock(terminal_.err, title, message);
}

void TerminalUi::confirm(const std::string& title, const std::string& message,
                         std::function<void(bool)> onAnswer) {
    enqueue([this, title, message, onAnswer = std::move(onAnswer)] { ask(title, message, onAnswer); });
}

void TerminalUi::choose(const std::string& title, const std::string& message,
                        std::function<void(Choice)> onAnswer) {
    enqueue([this, title, message, onAnswer = std::move(onAnswer)] {
        const auto letter = askFor(title, message, "[y/n/C]");
        onAnswer(letter == 'y' ? Choice::yes : letter == 'n' ? Choice::no : Choice::cancel);
    });
}

void TerminalUi::enqueue(std::function<void()> question) {
    {
        std::lock_guard lock(mutex_);
        questions_.push_back(std::move(question));
    }
    wake_.notify_all();
}

void TerminalUi::showBusy(const std::string& title, const std::string&) {
    std::lock_guard lock(mutex_);
    busyTitle_ = title;
    drawSpinnerLocked();
}

void TerminalUi::closeBusy() {
    std::lock_guard lock(mutex_);
    eraseSpinnerLocked();
    busyTitle_.reset();
}

void TerminalUi::setBusyPaused(bool paused) {
    std::lock_guard lock(mutex_);
    busyPaused_ = paused;
    if (paused) eraseSpinnerLocked();
}

// There are no buttons; a command runs one workflow and ends.
void TerminalUi::setButtonStates(const workflows::ButtonStates&) {}

void TerminalUi::workflowFinished(const internal::common::Result<void>& result) {
    std::lock_guard lock(mutex_);
    // One command, one workflow: should another ever report, the first said how the command ended.
    if (!result_) result_ = result;
}

void TerminalUi::showDiagnostics(const internal::diagnostics::Report& report) {
    std::lock_guard lock(mutex_);
    diagnostics_ = report;
}

std::optional<internal::diagnostics::Report> TerminalUi::diagnostics() const {
    std::lock_guard lock(mutex_);
    return diagnostics_;
}

void TerminalUi::runUntilIdle(workflows::TaskRunner& tasks) {
    // Taking the lock before notifying means the end of the last task cannot
    // slip between the loop's look at the runner and its wait.
    tasks.setOnAllFinished([this] {
        { std::lock_guard lock(mutex_); }
        wake_.notify_all();
    });
    for (;;) {
        std::function<void()> question;
        {
            std::unique_lock lock(mutex_);
            const auto idle = [&tasks] { return tasks.running() == 0; };
            wake_.wait_for(lock, kSpinnerInterval, [&] { return !questions_.empty() || idle(); });
            if (!questions_.empty()) {
                question = std::move(questions_.front());
                questions_.pop_front();
            } else if (idle()) {
                eraseSpinnerLocked();
                break;
            } else {
                drawSpinnerLocked();
                continue;
            }
        }
        question();
    }
    tasks.setOnAllFinished(nullptr);
    // Every task has returned; this only collects their threads.
    tasks.waitAll();
}

std::optional<internal::common::Result<void>> TerminalUi::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void TerminalUi::print(std::ostream& stream, std::string_view text) {
    std::lock_guard lock(mutex_);
    printLocked(stream, text);
}

void TerminalUi::printBlock(std::ostream& stream, const std::string& title, const std::string& message) {
    print(stream, "\n=== " + title + " ===\n" + message + "\n\n");
}

void TerminalUi::printStream(Channel channel, std::string_view text) {
    print(channel == Channel::Err ? terminal_.err : terminal_.out, text);
}

void TerminalUi::printLocked(std::ostream& stream, std::string_view text) {
    eraseSpinnerLocked();
    // Log lines, dialogs and the stream quote Docker, servers and records: the
    // terminal obeys none of what they hold. Our own text has no controls but
    // its line feeds, so escaping the whole of it changes none of ours.
    // Flushed at once, so the other stream's lines cannot overtake it on a shared terminal.
    stream << internal::common::printable(text, internal::common::LineFeeds::Keep) << std::flush;
}

void TerminalUi::ask(const std::string& title, const std::string& message,
                     const std::function<void(bool)>& onAnswer) {
    const bool yes = askFor(title, message, "[y/N]") == 'y';
    // The answer's workflow step runs without the lock: it prints, through this front end.
    onAnswer(yes);
}

std::optional<char> TerminalUi::askFor(const std::string& title, const std::string& message,
                                       const std::string& prompt) {
    // A question read from the terminal must be seen there: with standard
    // output sent to a file or a pipe it is asked on standard error instead.
    const bool reads = !options_.assumeYes && terminal_.inputIsTerminal;
    std::ostream& asking = reads && !terminal_.outputIsTerminal ? terminal_.err : terminal_.out;
    printBlock(asking, title, message);
    if (options_.assumeYes) {
        print(terminal_.out, prompt + " y (--yes)\n");
        return 'y';
    }
    if (!reads) {
        print(terminal_.err,
              "velun: no terminal to ask on, so the answer is no; run again with --yes to answer yes\n");
        return std::nullopt;
    }
    print(asking, prompt + " ");
    // Read without the lock: a task may print while the operator thinks.
    std::string answer;
    std::getline(terminal_.in, answer);
    // Ctrl-C at the question cannot end the read; it leaves the question unanswered.
    if (internal::common::interruptionRequested()) return std::nullopt;
    return answerLetter(answer);
}

void TerminalUi::drawSpinnerLocked() {
    if (!options_.spinner || !busyTitle_ || busyPaused_) return;
    terminal_.out << '\r' << kSpinnerFrames[spinnerFrame_] << ' ' << *busyTitle_ << "\033[K" << std::flush;
    spinnerFrame_ = (spinnerFrame_ + 1) % kSpinnerFrames.size();
    spinnerShown_ = true;
}

void TerminalUi::eraseSpinnerLocked() {
    if (!spinnerShown_) return;
    terminal_.out << "\r\033[K" << std::flush;
    spinnerShown_ = false;
}

}  // namespace cli
