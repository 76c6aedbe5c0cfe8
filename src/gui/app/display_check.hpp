// Whether a window can be opened at all, asked before Qt is started, so that a
// machine without a display gets one clear sentence instead of Qt's abort.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace gui::app {

// The sentence printed when the program finds no display to open its window on.
extern const char* const kNoDisplayMessage;
// The first line printed when a display is there but the window still cannot
// be opened; Qt's own messages follow it.
extern const char* const kWindowFailedMessage;

// Gives kNoDisplayMessage when the environment names no display that the chosen
// Qt platform could use; `lookup` reads an environment variable (nullopt: unset).
std::optional<std::string> missingDisplay(
    const std::function<std::optional<std::string>(const char*)>& lookup);
std::optional<std::string> missingDisplay();

// Until Qt has started, turns a fatal Qt message into exit status 1 with
// kNoDisplayMessage when the named display cannot be reached, and otherwise
// with kWindowFailedMessage followed by Qt's own messages.
void reportStartFailuresPlainly();
// Puts the previous message handler back once the window exists.
void endStartFailureReporting();

}  // namespace gui::app
