// Running and reading the watcher child with QProcess: its output wakes the
// event loop through a socket notifier, never a timer.
#include "gui/live/container_watcher.hpp"

#include <QProcess>
#include <QProcessEnvironment>

#include "gui/screens/output_line.hpp"
#include "internal/common/environment.hpp"
#include "internal/docker/containers.hpp"
#include "internal/process/docker_host_secret.hpp"
#include "internal/process/program_search.hpp"

namespace gui::live {

using screens::shownText;

namespace {

// The program the way posix_spawnp would find it: on the PATH of the child's
// own environment, which is a snapshot, never the live environment.
QString findProgram(const QString& name, const QProcessEnvironment& environment) {
    return QString::fromStdString(internal::process::findProgram(
        name.toStdString(), environment.value(QStringLiteral("PATH")).toStdString()));
}

QProcessEnvironment environmentOf(const internal::process::ProcessSpec& command) {
    const auto entries = command.environment ? *command.environment : internal::common::environmentSnapshot();
    QProcessEnvironment environment;
    for (const auto& entry : entries) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        environment.insert(QString::fromStdString(entry.substr(0, equals)),
                           QString::fromStdString(entry.substr(equals + 1)));
    }
    return environment;
}

// Docker's own words, which may quote DOCKER_HOST with its password.
QString lastLine(const internal::process::ErrorTail& errors) {
    return shownText(internal::process::withoutDockerHostSecret(errors.lastLine()));
}

}  // namespace

ContainerWatcher::ContainerWatcher(QObject* parent) : QObject(parent) {}

ContainerWatcher::~ContainerWatcher() { stop(); }

void ContainerWatcher::start(const internal::process::ProcessSpec& command) {
    stop();
    if (command.argv.empty()) return;
    lastError_.clear();
    sinceStart_.start();
    const QProcessEnvironment environment = environmentOf(command);
    const QString name = QString::fromStdString(command.argv.front());
    const QString program = findProgram(name, environment);
    if (program.isEmpty()) {
        emit ended(QStringLiteral("%1: not found on PATH").arg(name));
        return;
    }
    QStringList arguments;
    for (std::size_t i = 1; i < command.argv.size(); ++i)
        arguments << QString::fromStdString(command.argv[i]);
    process_ = new QProcess(this);
    process_->setProgram(program);
    process_->setArguments(arguments);
    process_->setProcessEnvironment(environment);
    if (command.workingDirectory && !command.workingDirectory->empty()) {
        process_->setWorkingDirectory(QString::fromStdString(*command.workingDirectory));
    }
    process_->setStandardInputFile(QProcess::nullDevice());
    connect(process_, &QProcess::readyReadStandardOutput, this, &ContainerWatcher::readLines);
    connect(process_, &QProcess::readyReadStandardError, this, &ContainerWatcher::readErrors);
    connect(process_, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) { childEnded(exitCode, status); });
    connect(process_, &QProcess::errorOccurred, this,
            [this](QProcess::ProcessError error) { childFailed(error); });
    process_->start();
}

void ContainerWatcher::stop() {
    if (process_ == nullptr) return;
    QProcess* child = process_;
    process_ = nullptr;
    child->disconnect(this);
    if (child->state() != QProcess::NotRunning) {
        child->kill();
        child->waitForFinished(5000);  // reaped here, so no zombie outlives the window
    }
    delete child;
}

bool ContainerWatcher::isRunning() const {
    return process_ != nullptr && process_->state() != QProcess::NotRunning;
}

void ContainerWatcher::readLines() {
    if (process_ == nullptr) return;
    bool changed = false;
    while (process_->canReadLine()) {
        const QByteArray line = process_->readLine().trimmed();
        if (line.isEmpty()) continue;
        const auto event =
            internal::docker::parseContainerEvent(std::string_view(line.constData(), line.size()));
        if (event) {
            changed = true;
        } else {
            emit unreadableLine(shownText(event.error().message()));
        }
    }
    // A burst of lines read at once needs one look at the containers, not one each.
    if (changed) emit containerChanged();
}

void ContainerWatcher::readErrors() {
    if (process_ == nullptr) return;
    const QByteArray chunk = process_->readAllStandardError();
    lastError_.append(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
}

void ContainerWatcher::childEnded(int exitCode, int exitStatus) {
    readLines();
    readErrors();
    QString reason = lastLine(lastError_);
    if (reason.isEmpty()) {
        reason = exitStatus == QProcess::NormalExit
                     ? QStringLiteral("docker events ended (exit status %1)").arg(exitCode)
                     : QStringLiteral("docker events was killed");
    }
    QProcess* child = process_;
    process_ = nullptr;
    if (child != nullptr) child->deleteLater();
    emit ended(reason);
}

void ContainerWatcher::childFailed(int error) {
    // A child that ran and ended is told by finished(); only a failed start is told here.
    if (error != QProcess::FailedToStart || process_ == nullptr) return;
    const QString reason =
        QStringLiteral("could not start %1: %2").arg(process_->program(), process_->errorString());
    QProcess* child = process_;
    process_ = nullptr;
    child->deleteLater();
    emit ended(reason);
}

}  // namespace gui::live
