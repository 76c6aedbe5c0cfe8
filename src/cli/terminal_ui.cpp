// The terminal front end. Calls from background tasks are queued and carried
// out by the front end's thread in runUntilIdle, so lines never interleave
// mid-line and arrive in the order they were written.
#include "cli/terminal_ui.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string_view>

namespace cli {

namespace {

constexpr std::array<std::string_view, 10> kSpinnerFrames = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr auto kSpinnerInterval = std::chrono::milliseconds(120);

bool isYes(std::string answer) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    answer.erase(answer.begin(), std::find_if(answer.begin(), answer.end(), notSpace));
    answer.erase(std::find_if(answer.rbegin(), answer.rend(), notSpace).base(), answer.end());
    std::transform(answer.begin(), answer.end(), answer.begin(), [](unsigned char c) { return std::tolower(c); });
    return answer == "y" || answer == "yes";
}

}  // namespace

TerminalUi::TerminalUi(Terminal terminal, TerminalUiOptions options)
    : terminal_(terminal), options_(options), frontEndThread_(std::this_thread::get_id()) {
    options_.spinner = options_.spinner && terminal_.outputIsTerminal;
}

TerminalUi::~TerminalUi() {
    std::vector<std::thread> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
    }
    for (std::thread& task : tasks) task.join();
}

void TerminalUi::appendLog(const std::string& line) {
    post([this, line] { print(terminal_.out, line + "\n"); });
}

// A terminal cannot take back what it printed; each workflow's lines simply follow the last.
void TerminalUi::clearLog() {}

// The status line repeats what the log and the summary already say.
void TerminalUi::setStatusLine(const std::string&) {}

void TerminalUi::setStatusText(const std::string& text) {
    post([this, text] { print(terminal_.out, "\n" + text + "\n"); });
}

void TerminalUi::showInfo(const std::string& title, const std::string& message) {
    post([this, title, message] {
        noteOutcome(Outcome::Succeeded);
        printBlock(terminal_.out, title, message);
    });
}

void TerminalUi::showError(const std::string& title, const std::string& message) {
    post([this, title, message] {
        noteOutcome(Outcome::Failed);
        printBlock(terminal_.err, title, message);
    });
}

void TerminalUi::confirm(const std::string& title, const std::string& message, std::function<void(bool)> onAnswer) {
    enqueue([this, title, message, onAnswer = std::move(onAnswer)] { ask(title, message, onAnswer); });
}

void TerminalUi::showBusy(const std::string& title, const std::string&) {
    post([this, title] {
        busyTitle_ = title;
        drawSpinner();
    });
}

void TerminalUi::closeBusy() {
    post([this] {
        eraseSpinner();
        busyTitle_.reset();
    });
}

// There are no buttons; a command runs one workflow and ends.
void TerminalUi::setButtonStates(const workflows::ButtonStates&) {}

void TerminalUi::runInBackground(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    ++runningTasks_;
    tasks_.emplace_back([this, task = std::move(task)] {
        task();
        {
            std::lock_guard finished(mutex_);
            --runningTasks_;
        }
        wake_.notify_all();
    });
}

void TerminalUi::runUntilIdle() {
    for (;;) {
        std::function<void()> event;
        {
            std::unique_lock lock(mutex_);
            const bool woken = wake_.wait_for(lock, kSpinnerInterval, [this] { return !events_.empty() || runningTasks_ == 0; });
            if (woken && events_.empty()) break;
            if (woken) {
                event = std::move(events_.front());
                events_.pop_front();
            }
        }
        if (event)
            event();
        else
            drawSpinner();
    }
    eraseSpinner();

    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(tasks_);
    }
    for (std::thread& task : finished) task.join();
}

Outcome TerminalUi::outcome() const { return outcome_.value_or(Outcome::Succeeded); }

void TerminalUi::post(std::function<void()> event) {
    if (std::this_thread::get_id() == frontEndThread_) {
        event();
        return;
    }
    enqueue(std::move(event));
}

void TerminalUi::enqueue(std::function<void()> event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    wake_.notify_all();
}

void TerminalUi::print(std::ostream& stream, const std::string& text) {
    eraseSpinner();
    // Flushed at once: docker's own output goes straight to the same terminal.
    stream << text << std::flush;
}

void TerminalUi::printBlock(std::ostream& stream, const std::string& title, const std::string& message) {
    print(stream, "\n=== " + title + " ===\n" + message + "\n\n");
}

void TerminalUi::ask(const std::string& title, const std::string& message, const std::function<void(bool)>& onAnswer) {
    // A question read from the terminal must be seen there: with standard
    // output sent to a file or a pipe it is asked on standard error instead.
    const bool reads = !options_.assumeYes && terminal_.inputIsTerminal;
    std::ostream& asking = reads && !terminal_.outputIsTerminal ? terminal_.err : terminal_.out;
    printBlock(asking, title, message);
    bool yes = false;
    if (options_.assumeYes) {
        print(terminal_.out, "[y/N] y (--yes)\n");
        yes = true;
    } else if (!reads) {
        print(terminal_.err, "velun: no terminal to ask on, so the answer is no; run again with --yes to answer yes\n");
    } else {
        print(asking, "[y/N] ");
        std::string answer;
        std::getline(terminal_.in, answer);
        yes = isYes(answer);
    }
    if (!yes) noteOutcome(Outcome::Declined);
    onAnswer(yes);
}

void TerminalUi::noteOutcome(Outcome outcome) {
    if (!outcome_) outcome_ = outcome;
}

void TerminalUi::drawSpinner() {
    if (!options_.spinner || !busyTitle_) return;
    terminal_.out << '\r' << kSpinnerFrames[spinnerFrame_] << ' ' << *busyTitle_ << "\033[K" << std::flush;
    spinnerFrame_ = (spinnerFrame_ + 1) % kSpinnerFrames.size();
    spinnerShown_ = true;
}

void TerminalUi::eraseSpinner() {
    if (!spinnerShown_) return;
    terminal_.out << "\r\033[K" << std::flush;
    spinnerShown_ = false;
}

}  // namespace cli
