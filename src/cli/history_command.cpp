// The history read as hostile as every other file of the working directory,
// printed with every text from it escaped.
#include "cli/history_command.hpp"

#include "cli/velun_command.hpp"
#include "internal/common/printable.hpp"
#include "internal/config/run_history.hpp"
#include "workflows/run_history_text.hpp"

namespace cli {

int printHistory(const std::string& workDir, bool json, const Terminal& terminal) {
    auto records = internal::config::LoadRunHistory(workDir);
    if (!records) {
        terminal.err << "velun: " << internal::common::printable(records.error().message())
                     << "\nThe history is only read when it is this user's or root's own file that no one "
                        "else may write; mend its owner or mode, or remove it.\n"
                     << std::flush;
        return kFailed;
    }
    terminal.out << (json ? workflows::runHistoryJson(*records) : workflows::runHistoryText(*records))
                 << std::flush;
    return kSucceeded;
}

}  // namespace cli
