// One window per working directory and user: a second start hands over to the
// window already open there, which comes to the front, instead of opening
// another beside it that would work on the same installation.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QWidget;

class QLocalServer;

namespace gui::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Keyed on `workDir` (made absolute) in `runtimeDir`, the user's own
    // XDG_RUNTIME_DIR by default; with no usable runtime directory every start
    // opens its window, as before.
    explicit SingleInstance(const QString& workDir, QString runtimeDir = {});
    ~SingleInstance() override;

    // True when a window of this user already has the working directory; it
    // has been asked to come to the front. Otherwise this one listens from now
    // on, and raiseRequested tells of each later start.
    bool handOverToRunning();

    // Where the running window is reached; empty without a runtime directory.
    const QString& serverPath() const { return serverPath_; }

signals:
    // A later start asked for this window.
    void raiseRequested();

private:
    void answer();

    QString serverPath_;
    std::unique_ptr<QLockFile> startLock_;
    QLocalServer* server_ = nullptr;
};

// Shows `window` in front of the others, unminimised and active.
void bringToFront(QWidget* window);

}  // namespace gui::app
