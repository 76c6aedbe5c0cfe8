// The terminal front end: where lines and dialogs go, how questions are
// answered with and without a terminal, the spinner.
#include "cli/terminal_ui.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "internal/common/output_stream.hpp"

namespace {

using cli::TerminalUi;
using cli::TerminalUiOptions;

struct Streams {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;

    explicit Streams(std::string input = {}) : in(std::move(input)) {}
    cli::Terminal terminal(bool inputIsTerminal, bool outputIsTerminal) {
        return {in, out, err, inputIsTerminal, outputIsTerminal};
    }
};

TEST(TerminalUi, PrintsLinesAndDialogsInTheOrderTasksWroteThem) {
    Streams streams;
    workflows::TaskRunner tasks;
    TerminalUi ui(streams.terminal(false, false), {});
    ui.appendLog("ℹ️  first");
    tasks.run([&ui, &tasks] {
        ui.appendLog("✅ from a task");
        ui.showInfo("Success", "It worked.");
        // A task that starts another, as the start task starts the status task.
        tasks.run([&ui] { ui.setStatusText("Summary\n-------"); });
    });
    ui.showBusy("Starting Containers", "Please wait...");
    ui.runUntilIdle(tasks);

    EXPECT_EQ(streams.out.str(),
              "ℹ️  first\n"
              "✅ from a task\n"
              "\n=== Success ===\nIt worked.\n\n"
              "\nSummary\n-------\n");
    EXPECT_EQ(streams.err.str(), "");
}

// The core's output stream is printed by the front end, in one order with the
// log lines, a child's standard error on standard error.
TEST(TerminalUi, StreamLinesFromAnyThreadArePrintedInOrderWithTheLog) {
    Streams streams;
    {
        workflows::TaskRunner tasks;
        TerminalUi ui(streams.terminal(false, false), {});
        tasks.run([&ui] {
            ui.appendLog("ℹ️  Starting VELUN containers...");
            internal::common::printOutput("→ Docker context: native\n");
            internal::common::writeOutput(internal::common::Channel::Err, "compose warning\n");
            ui.appendLog("✅ Containers started successfully");
        });
        ui.runUntilIdle(tasks);
    }
    EXPECT_EQ(streams.out.str(),
              "ℹ️  Starting VELUN containers...\n"
              "→ Docker context: native\n"
              "✅ Containers started successfully\n");
    EXPECT_EQ(streams.err.str(), "compose warning\n");

    // Once the front end is gone, the stream reaches standard output again.
    testing::internal::CaptureStdout();
    internal::common::printOutput("after\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "after\n");
}

// The Docker check prints its installation offer itself, on this thread, right
// after the line that announces the check.
TEST(TerminalUi, LinesFromTheFrontEndsOwnThreadArePrintedAtOnce) {
    Streams streams;
    workflows::TaskRunner tasks;
    TerminalUi ui(streams.terminal(false, false), {});
    ui.appendLog("ℹ️  Checking Docker availability...");
    EXPECT_EQ(streams.out.str(), "ℹ️  Checking Docker availability...\n");

    // A question still waits for the loop, as a dialog opens after its caller returns.
    bool asked = false;
    ui.confirm("Confirm Update", "Continue?", [&](bool) { asked = true; });
    EXPECT_FALSE(asked);
    ui.runUntilIdle(tasks);
    EXPECT_TRUE(asked);
}

TEST(TerminalUi, ErrorBlocksGoToStandardErrorWithTheirTextUnchanged) {
    Streams streams;
    workflows::TaskRunner tasks;
    TerminalUi ui(streams.terminal(false, false), {});
    ui.showError("Start Failed", "Could not start containers: 100% %v %s");
    ui.runUntilIdle(tasks);
    EXPECT_EQ(streams.err.str(), "\n=== Start Failed ===\nCould not start containers: 100% %v %s\n\n");
    EXPECT_EQ(streams.out.str(), "");
}

TEST(TerminalUi, AnswersQuestions) {
    struct Case {
        const char* name;
        bool inputIsTerminal;
        bool outputIsTerminal;
        bool assumeYes;
        std::string typed;
        bool expectedAnswer;
        // Where the question is printed: standard error when a person must see
        // it although standard output goes to a file.
        bool askedOnStandardError;
    };
    const Case cases[] = {
        {"--yes without a terminal", false, false, true, "", true, false},
        {"--yes on a terminal asks nothing", true, true, true, "no\n", true, false},
        {"no terminal and no --yes", false, false, false, "yes\n", false, false},
        {"typed y", true, true, false, "y\n", true, false},
        {"typed Yes with blanks", true, true, false, "  Yes \n", true, false},
        {"typed no", true, true, false, "no\n", false, false},
        {"just Enter", true, true, false, "\n", false, false},
        {"input at its end", true, true, false, "", false, false},
        {"yes please", true, true, false, "yes please\n", false, false},
        {"typed y, output to a file", true, false, false, "y\n", true, true},
        {"--yes, output to a file", true, false, true, "", true, false},
    };
    for (const Case& c : cases) {
        Streams streams(c.typed);
        workflows::TaskRunner tasks;
        TerminalUi ui(streams.terminal(c.inputIsTerminal, c.outputIsTerminal), {.assumeYes = c.assumeYes});
        std::optional<bool> answer;
        ui.confirm("Confirm Removal", "Are you sure?", [&](bool yes) { answer = yes; });
        ui.runUntilIdle(tasks);
        ASSERT_TRUE(answer.has_value()) << c.name;
        EXPECT_EQ(*answer, c.expectedAnswer) << c.name;
        const std::string& asked = c.askedOnStandardError ? streams.err.str() : streams.out.str();
        const std::string& other = c.askedOnStandardError ? streams.out.str() : streams.err.str();
        EXPECT_NE(asked.find("=== Confirm Removal ===\nAre you sure?\n"), std::string::npos) << c.name;
        EXPECT_EQ(other.find("Confirm Removal"), std::string::npos) << c.name;
        // The prompt goes with the question whenever the answer is read.
        const bool read = c.inputIsTerminal && !c.assumeYes;
        EXPECT_EQ(asked.find("[y/N] ") != std::string::npos, read || c.assumeYes) << c.name;
        if (!c.inputIsTerminal && !c.assumeYes) {
            EXPECT_NE(streams.err.str().find("--yes"), std::string::npos) << c.name;
        }
        // Only a terminal without --yes is read from.
        if (!read) {
            EXPECT_EQ(streams.in.tellg(), std::streampos(0)) << c.name;
        }
    }
}

// Only what the test controls is asserted exactly; how many frames the timer
// draws in between depends on the machine's load and is left open.
TEST(TerminalUi, SpinsOnlyOnATerminalAndClearsItsLineBeforeText) {
    for (bool outputIsTerminal : {false, true}) {
        Streams streams;
        workflows::TaskRunner tasks;
        TerminalUi ui(streams.terminal(false, outputIsTerminal), {.spinner = true});
        ui.showBusy("Installing VELUN", "Running...");
        ui.appendLog("line");
        tasks.run([&ui] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ui.closeBusy();
            // Time for the timer to draw again, were closeBusy not the end of it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ui.appendLog("end");
        });
        ui.runUntilIdle(tasks);
        const std::string out = streams.out.str();
        if (!outputIsTerminal) {
            EXPECT_EQ(out, "line\nend\n");
            continue;
        }
        // Drawn at once, then wiped before the log line.
        EXPECT_TRUE(out.starts_with("\r\u280b Installing VELUN\033[K\r\033[Kline\n")) << out;
        // Then any number of frames, one wipe when the busy indicator closes, and nothing drawn after it.
        const std::string rest = out.substr(out.find("line\n") + 5);
        static const std::regex kFramesThenEnd("(\r[^\r\n]+ Installing VELUN\033\\[K)*(\r\033\\[K)?end\n");
        EXPECT_TRUE(std::regex_match(rest, kFramesThenEnd)) << rest;
    }
}

// pkexec asks for the password on the same terminal: no frame may be drawn
// over its prompt between the pause and the next line.
TEST(TerminalUi, APausedSpinnerKeepsOffTheTerminalUntilResumed) {
    Streams streams;
    workflows::TaskRunner tasks;
    TerminalUi ui(streams.terminal(false, true), {.spinner = true});
    ui.showBusy("Installing VELUN", "Running...");
    tasks.run([&ui] {
        ui.setBusyPaused(true);
        // Time for the timer to draw, were the pause not kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ui.appendLog("after the prompt");
        ui.setBusyPaused(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ui.closeBusy();
    });
    ui.runUntilIdle(tasks);
    static const std::regex kPausedThenResumed(
        "(\r[^\r\n]+ Installing VELUN\033\\[K)+\r\033\\[Kafter the prompt\n"
        "(\r[^\r\n]+ Installing VELUN\033\\[K)*(\r\033\\[K)?");
    EXPECT_TRUE(std::regex_match(streams.out.str(), kPausedThenResumed)) << streams.out.str();
}

}  // namespace
