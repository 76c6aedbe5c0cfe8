// Watches the window's first expose event.
#include "gui/app/shown_reporter.hpp"

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <iostream>
#include <string_view>

namespace gui::app {

namespace {

class ExposeWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window != nullptr && window->isExposed()) {
            std::cout << kShownMarker << std::endl;
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

}  // namespace

void reportWhenShown(QWidget* window) {
    const char* wanted = std::getenv("VELUN_REPORT_SHOWN");
    if (wanted == nullptr || std::string_view(wanted) != "1") return;
    window->winId();  // creates the native window, so there is one to watch
    window->windowHandle()->installEventFilter(new ExposeWatcher(window));
}

}  // namespace gui::app
