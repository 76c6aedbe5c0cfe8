// What the doctor found: one result per check, each with how bad it is, one
// line saying what was seen and one line saying what to do about it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace internal::diagnostics {

enum class Level { Ok, Warning, Failure };

// "ok", "warning" or "failure": the word the report and its JSON use.
std::string_view levelWord(Level level);

struct CheckResult {
    std::string name;  // "Docker engine", "Port 443", ...
    Level level = Level::Ok;
    std::string detail;  // one line: what was seen
    std::string fix;     // one line: what to do; "" when there is nothing to do
    // The same in the window's words (its buttons and fields) where `fix`
    // names a command or an option of `velun`; "" when `fix` says it for both.
    std::string windowFix;

    bool operator==(const CheckResult&) const = default;
};

// Whom a report is written for: `velun` names its commands and options, the
// window its own buttons and fields.
enum class Audience { CommandLine, Window };

// The check's fix as `audience` is told it.
const std::string& fixFor(const CheckResult& check, Audience audience);

struct Report {
    std::vector<CheckResult> checks;

    std::size_t count(Level level) const;
    bool hasFailure() const { return count(Level::Failure) > 0; }
};

// One line per check: "<level> <name>: <detail>", then " Fix: <fix>" when
// it is not ok. Outside text in it (a holder's name, an error a child wrote)
// is escaped, so the lines are safe on a terminal and in a widget.
std::string reportText(const Report& report, Audience audience = Audience::CommandLine);

// {"ok": <no failure>, "failures": n, "warnings": n, "checks": [{"name",
// "level", "detail", "fix"}...]} on one line, with a line feed at its end.
std::string reportJson(const Report& report);

// "All 12 checks passed", "1 failure, 2 warnings", ...: the log's summary line.
std::string reportSummary(const Report& report);

}  // namespace internal::diagnostics
