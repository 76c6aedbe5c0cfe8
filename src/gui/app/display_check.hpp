// Whether a window can be opened at all, asked before Qt is started, so that a
// machine without a display gets one clear sentence instead of Qt's abort.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace gui::app {

// The sentence printed when the program cannot open its window.
extern const char* const kNoDisplayMessage;

// Gives kNoDisplayMessage when the environment names no display that the chosen
// Qt platform could use; `lookup` reads an environment variable (nullopt: unset).
std::optional<std::string> missingDisplay(
    const std::function<std::optional<std::string>(const char*)>& lookup);
std::optional<std::string> missingDisplay();

// Until Qt has started, turns a fatal Qt message (such as a display that is
// named but cannot be reached) into kNoDisplayMessage and exit status 1.
void reportStartFailuresPlainly();
// Puts the previous message handler back once the window exists.
void endStartFailureReporting();

}  // namespace gui::app
