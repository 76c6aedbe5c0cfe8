// The doctor's report as text for people and as JSON for scripts.
#include "internal/diagnostics/report.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "internal/common/printable.hpp"

namespace internal::diagnostics {

std::string_view levelWord(Level level) {
    switch (level) {
        case Level::Ok:
            return "ok";
        case Level::Warning:
            return "warning";
        case Level::Failure:
            return "failure";
    }
    return "failure";
}

std::size_t Report::count(Level level) const {
    return static_cast<std::size_t>(std::count_if(
        checks.begin(), checks.end(), [&](const CheckResult& check) { return check.level == level; }));
}

const std::string& fixFor(const CheckResult& check, Audience audience) {
    return audience == Audience::Window && !check.windowFix.empty() ? check.windowFix : check.fix;
}

std::string reportText(const Report& report, Audience audience) {
    std::string text;
    for (const auto& check : report.checks) {
        std::string word(levelWord(check.level));
        word.resize(8, ' ');
        text += word + common::printable(check.name) + ": " + common::printable(check.detail);
        if (const std::string& fix = fixFor(check, audience); check.level != Level::Ok && !fix.empty())
            text += " Fix: " + common::printable(fix);
        text += '\n';
    }
    return text;
}

std::string reportJson(const Report& report) {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const auto& check : report.checks)
        checks.push_back({{"name", check.name},
                          {"level", std::string(levelWord(check.level))},
                          {"detail", check.detail},
                          {"fix", check.fix}});
    const nlohmann::ordered_json document = {{"ok", !report.hasFailure()},
                                             {"failures", report.count(Level::Failure)},
                                             {"warnings", report.count(Level::Warning)},
                                             {"checks", checks}};
    // Text from outside may hold bytes that are not UTF-8: replaced, never thrown over.
    return document.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string reportSummary(const Report& report) {
    const std::size_t failures = report.count(Level::Failure);
    const std::size_t warnings = report.count(Level::Warning);
    if (failures == 0 && warnings == 0)
        return "All " + std::to_string(report.checks.size()) + " checks passed";
    auto counted = [](std::size_t n, const char* word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    if (failures == 0) return counted(warnings, "warning");
    if (warnings == 0) return counted(failures, "failure");
    return counted(failures, "failure") + ", " + counted(warnings, "warning");
}

}  // namespace internal::diagnostics
