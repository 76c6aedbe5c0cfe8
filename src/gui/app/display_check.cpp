// The display check before Qt starts, and the plain report of a failed start.
#include "gui/app/display_check.hpp"

#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace gui::app {

const char* const kNoDisplayMessage =
    "VELUN Manager needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set or cannot be "
    "reached); on a server without one, use the velun command instead.";

const char* const kWindowFailedMessage = "VELUN Manager could not open its window:";

namespace {

bool isSet(const std::optional<std::string>& value) { return value && !value->empty(); }

QtMessageHandler previousHandler = nullptr;

// Messages Qt gives while it starts, held back: if the start fails they would
// only bury the one sentence that matters; if it succeeds they are passed on.
struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};
std::vector<HeldMessage> heldMessages;

void passOn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler) {
        previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

// Whether Qt's messages say that the display itself could not be reached (the
// X server or the Wayland compositor), rather than something else going wrong.
bool displayUnreachable() {
    for (const HeldMessage& held : heldMessages) {
        if (held.text.contains(QStringLiteral("could not connect to display"), Qt::CaseInsensitive) ||
            held.text.contains(QStringLiteral("wl_display"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void startFailureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        heldMessages.push_back(
            {type, context.file, context.line, context.function, context.category, message});
        return;
    }
    if (displayUnreachable()) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
    } else {
        // The display is there but the window could not be opened for another
        // reason (a missing library or platform plugin): Qt's own words name it.
        std::fprintf(stderr, "%s\n", kWindowFailedMessage);
        for (const HeldMessage& held : heldMessages) std::fprintf(stderr, "%s\n", qPrintable(held.text));
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    std::fflush(stderr);
    _exit(1);
}

}  // namespace

std::optional<std::string> missingDisplay(
    const std::function<std::optional<std::string>(const char*)>& lookup) {
    const bool x11 = isSet(lookup("DISPLAY"));
    const bool wayland = isSet(lookup("WAYLAND_DISPLAY"));
    const std::optional<std::string> platforms = lookup("QT_QPA_PLATFORM");
    if (!isSet(platforms)) {
        if (x11 || wayland) return std::nullopt;
        return std::string(kNoDisplayMessage);
    }
    // Qt tries the platforms of the list in turn; one usable is enough. Only
    // the two that draw on a desktop need a display named in the environment.
    std::string_view rest = *platforms;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view platform = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (platform.starts_with("xcb")) {
            if (x11) return std::nullopt;
        } else if (platform.starts_with("wayland")) {
            if (wayland) return std::nullopt;
        } else if (!platform.empty()) {
            return std::nullopt;  // offscreen, vnc, eglfs ...
        }
    }
    return std::string(kNoDisplayMessage);
}

std::optional<std::string> missingDisplay() {
    return missingDisplay([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    });
}

void reportStartFailuresPlainly() { previousHandler = qInstallMessageHandler(startFailureHandler); }

void endStartFailureReporting() {
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& held : heldMessages) {
        passOn(held.type, QMessageLogContext(held.file, held.line, held.function, held.category), held.text);
    }
    heldMessages.clear();
    previousHandler = nullptr;
}

}  // namespace gui::app
