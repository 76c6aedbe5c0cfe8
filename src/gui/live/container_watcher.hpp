// The watcher child: `docker events` for the installation's containers (on the
// route of the Docker context), read line by line as the engine writes them.
// It costs nothing while nothing happens: the window only wakes when a line
// arrives or the child ends.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstddef>

#include "internal/process/child_output.hpp"
#include "internal/process/process.hpp"

class QProcess;

namespace gui::live {

class ContainerWatcher : public QObject {
    Q_OBJECT
public:
    explicit ContainerWatcher(QObject* parent);
    // Kills and reaps the child.
    ~ContainerWatcher() override;
    ContainerWatcher(const ContainerWatcher&) = delete;
    ContainerWatcher& operator=(const ContainerWatcher&) = delete;

    // Starts `command` in place of any child already running.
    void start(const internal::process::ProcessSpec& command);
    // Kills and reaps the child, if any; emits nothing.
    void stop();
    bool isRunning() const;
    // Milliseconds since the running child was started.
    qint64 runningFor() const { return sinceStart_.elapsed(); }

signals:
    // One of the watched containers changed.
    void containerChanged();
    // A line that is not a container event, with what is wrong with it.
    void unreadableLine(const QString& problem);
    // The child ended, or could not be started, with the reason in one line.
    void ended(const QString& reason);

private:
    void readLines();
    void readErrors();
    void childEnded(int exitCode, int exitStatus);
    void childFailed(int error);

    // What Docker wrote on standard error is kept up to this size, for the reason.
    static constexpr std::size_t kErrorKept = 4096;

    QProcess* process_ = nullptr;
    internal::process::ErrorTail lastError_{kErrorKept};
    QElapsedTimer sinceStart_;
};

}  // namespace gui::live
