// Close handling of the top-level window.
#include "gui/screens/main_window.hpp"

#include <QCloseEvent>
#include <utility>

namespace gui::screens {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {}

void MainWindow::setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace gui::screens
