// Watches the window's first expose event.
#include "gui/app/shown_reporter.hpp"

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <utility>

namespace gui::app {

namespace {

class ExposeWatcher : public QObject {
public:
    ExposeWatcher(QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window != nullptr && window->isExposed()) {
            watched->removeEventFilter(this);
            deleteLater();
            std::exchange(action_, nullptr)();
        }
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace

void whenFirstExposed(QWidget* window, std::function<void()> action) {
    window->winId();  // creates the native window, so there is one to watch
    window->windowHandle()->installEventFilter(new ExposeWatcher(window, std::move(action)));
}

void reportWhenShown(QWidget* window) {
    const char* wanted = std::getenv("VELUN_REPORT_SHOWN");
    if (wanted == nullptr || std::string_view(wanted) != "1") return;
    whenFirstExposed(window, [] { std::cout << kShownMarker << std::endl; });
}

}  // namespace gui::app
