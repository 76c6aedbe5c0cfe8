// Fake programs on PATH for tests: links, rules, and the parsed call log.
#include "support/fake_programs.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {
namespace {

namespace fs = std::filesystem;

const char* const kManagedVariables[] = {"PATH",
                                         "VELUN_FAKE_LOG",
                                         "VELUN_FAKE_RULES",
                                         "VELUN_FAKE_RECORD_ENV",
                                         "VELUN_FAKE_OUTPUT_FILE",
                                         "VELUN_FAKE_RUN_ARGUMENTS"};

std::optional<std::string> currentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

fs::path fakeProgramPath() {
    const char* fromEnvironment = std::getenv("VELUN_FAKES_DIR");
    fs::path dir = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fs::path(fromEnvironment)
                                                                          : fs::path(VELUN_FAKES_DIR);
    return dir / "fake-program";
}

// The first executable called `name` on `searchPath`, or nullopt.
std::optional<fs::path> findOnPath(const std::string& name, const std::string& searchPath) {
    std::stringstream dirs(searchPath);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

}  // namespace

FakePrograms::FakePrograms(FakeProgramsOptions options)
    : binDir_(dir_ / "bin"),
      toolDir_(dir_ / "tools"),
      logPath_(dir_ / "calls.log"),
      rulesPath_(dir_ / "rules.tsv") {
    for (const char* name : kManagedVariables) savedEnvironment_[name] = currentValue(name);

    fs::create_directories(binDir_);
    fs::create_directories(toolDir_);
    writeFile(logPath_, "");
    writeFile(rulesPath_, "");

    for (const auto& program : options.programs) addProgram(program);

    const std::string originalPath = savedEnvironment_["PATH"].value_or("/usr/bin:/bin");
    for (const auto& tool : options.realTools) {
        if (auto real = findOnPath(tool, originalPath)) fs::create_symlink(*real, toolDir_ / tool);
    }

    const std::string path = binDir_.string() + ":" + toolDir_.string();
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("VELUN_FAKE_LOG", logPath_.c_str(), 1);
    ::setenv("VELUN_FAKE_RULES", rulesPath_.c_str(), 1);
    ::setenv("VELUN_FAKE_RECORD_ENV", joined(options.recordEnv).c_str(), 1);
    ::unsetenv("VELUN_FAKE_OUTPUT_FILE");
    ::unsetenv("VELUN_FAKE_RUN_ARGUMENTS");
}

FakePrograms::~FakePrograms() {
    for (const auto& [name, value] : savedEnvironment_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void FakePrograms::addRule(const std::string& program, const std::string& glob, int status,
                           const std::string& stdoutText) {
    appendRule(program, glob, std::to_string(status), stdoutText);
}

void FakePrograms::addRuleWritingErrors(const std::string& program, const std::string& glob, int status,
                                        const std::string& stderrText) {
    // One rule is one line: its line feeds travel as "\n", which the fake reads back.
    std::string escaped;
    for (const char c : stderrText) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    appendRule(program, glob, std::to_string(status), "2>" + escaped);
}

void FakePrograms::addHoldingRule(const std::string& program, const std::string& glob,
                                  const std::string& stdoutText) {
    appendRule(program, glob, "hold", stdoutText);
}

void FakePrograms::addWaitingRule(const std::string& program, const std::string& glob) {
    appendRule(program, glob, "wait", {});
}

void FakePrograms::addNumberedLinesRule(const std::string& program, const std::string& glob, int count) {
    appendRule(program, glob, "lines", std::to_string(count));
}

void FakePrograms::addEndlessLinesRule(const std::string& program, const std::string& glob) {
    appendRule(program, glob, "endless", {});
}

std::vector<int> FakePrograms::endlessPids() const {
    const fs::path pids = rulesPath_.string() + ".pids";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<int> found;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(pids);
        int pid = 0;
        found.clear();
        while (in >> pid) found.push_back(pid);
        if (found.size() == 2) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return found;
}

bool FakePrograms::waitUntilWaiting() const {
    const fs::path waiting = rulesPath_.string() + ".waiting";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(waiting)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void FakePrograms::release() { writeFile(rulesPath_.string() + ".released", ""); }

void FakePrograms::appendRule(const std::string& program, const std::string& glob, const std::string& status,
                              const std::string& stdoutText) {
    // The rules file is split on tabs, which collapse: an empty field would
    // shift the others.
    if (glob.empty()) throw std::invalid_argument("a fake-program rule needs a non-empty glob");
    std::ofstream rules(rulesPath_, std::ios::app);
    rules << program << '\t' << glob << '\t' << status;
    if (!stdoutText.empty()) rules << '\t' << stdoutText;
    rules << '\n';
}

void FakePrograms::makeMissing(const std::string& program) {
    std::error_code ignored;
    fs::remove(binDir_ / program, ignored);
    fs::remove(toolDir_ / program, ignored);
}

void FakePrograms::addProgram(const std::string& program) {
    std::error_code ignored;
    fs::remove(binDir_ / program, ignored);
    fs::create_symlink(fakeProgramPath(), binDir_ / program);
}

void FakePrograms::runArgumentsOf(const std::string& program) {
    const std::string names = currentValue("VELUN_FAKE_RUN_ARGUMENTS").value_or("") + " " + program;
    ::setenv("VELUN_FAKE_RUN_ARGUMENTS", names.c_str(), 1);
}

void FakePrograms::setDownloadSource(const std::optional<fs::path>& source) {
    if (source)
        ::setenv("VELUN_FAKE_OUTPUT_FILE", source->c_str(), 1);
    else
        ::unsetenv("VELUN_FAKE_OUTPUT_FILE");
}

std::vector<FakeCall> FakePrograms::calls() const {
    std::vector<FakeCall> result;
    std::ifstream log(logPath_);
    std::string line;
    FakeCall current;
    while (std::getline(log, line)) {
        if (line.rfind("CALL ", 0) == 0) {
            current = FakeCall{};
            current.name = line.substr(5);
        } else if (line.rfind("ARG ", 0) == 0) {
            current.args.push_back(line.substr(4));
        } else if (line.rfind("CWD ", 0) == 0) {
            current.cwd = line.substr(4);
        } else if (line.rfind("ENV ", 0) == 0) {
            const std::string entry = line.substr(4);
            const auto equals = entry.find('=');
            current.env[entry.substr(0, equals)] =
                equals == std::string::npos ? "" : entry.substr(equals + 1);
        } else if (line == "END") {
            result.push_back(current);
        }
    }
    return result;
}

std::vector<FakeCall> FakePrograms::callsTo(const std::string& program) const {
    std::vector<FakeCall> result;
    for (auto& call : calls())
        if (call.name == program) result.push_back(std::move(call));
    return result;
}

void FakePrograms::clearCalls() { writeFile(logPath_, ""); }

}  // namespace test_support
