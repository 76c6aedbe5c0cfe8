// The operation log's one rule for adding a line, shared by every front end
// so that the window and the terminal keep the same text.
#pragma once

#include <string>
#include <string_view>

namespace workflows {

// Appends `line` to `log`, with a line feed before it unless `log` is empty.
inline void appendLogLine(std::string& log, std::string_view line) {
    if (!log.empty()) log += '\n';
    log += line;
}

}  // namespace workflows
