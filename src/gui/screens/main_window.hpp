// The top-level window. Its one addition to QMainWindow: a guard that may hold
// back a close request, so a running task is never cut short by the exit.
#pragma once

#include <QMainWindow>
#include <functional>

namespace gui::screens {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Asked on every close request; returning false keeps the window open.
    void setCloseGuard(std::function<bool()> guard);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> closeGuard_;
};

}  // namespace gui::screens
