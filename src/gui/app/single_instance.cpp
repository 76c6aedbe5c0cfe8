// The working directory's local socket in the runtime directory: connecting
// to it finds the window already open, listening on it makes this one that window.
#include "gui/app/single_instance.hpp"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

namespace gui::app {

namespace {

constexpr int kConnectMs = 500;
// Two windows started at once: the second waits for the first to listen.
constexpr int kStartLockMs = 3000;

QString usableRuntimeDir(QString runtimeDir) {
    if (runtimeDir.isEmpty()) runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Only an absolute folder of the user's own: another user's would let them answer for us.
    const QFileInfo info(runtimeDir);
    if (runtimeDir.isEmpty() || !info.isAbsolute() || !info.isDir() || !info.isWritable() ||
        info.ownerId() != static_cast<uint>(::getuid()))
        return {};
    return runtimeDir;
}

// The same folder however it is written: made absolute, cleaned, its links followed where it exists.
QString keyOf(const QString& workDir) {
    const QFileInfo info(workDir);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

SingleInstance::SingleInstance(const QString& workDir, QString runtimeDir) {
    const QString folder = usableRuntimeDir(std::move(runtimeDir));
    if (folder.isEmpty()) return;
    const QByteArray digest =
        QCryptographicHash::hash(keyOf(workDir).toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    serverPath_ = folder + QStringLiteral("/velun-manager-") + QString::fromLatin1(digest);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOverToRunning() {
    if (serverPath_.isEmpty()) return false;
    startLock_ = std::make_unique<QLockFile>(serverPath_ + QStringLiteral(".lock"));
    // Without the lock (a start that hung holding it) this start still opens its window.
    const bool locked = startLock_->tryLock(kStartLockMs);

    QLocalSocket running;
    running.connectToServer(serverPath_);
    if (running.waitForConnected(kConnectMs)) {
        // Not waiting for an answer: the window's thread may be busy, and it is there all the same.
        running.write("raise\n");
        running.waitForBytesWritten(kConnectMs);
        running.disconnectFromServer();
        return true;
    }
    if (!locked) return false;
    // Nobody answers: a socket left by a window that ended without closing it.
    QLocalServer::removeServer(serverPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverPath_)) return false;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
    startLock_->unlock();
    return false;
}

void SingleInstance::answer() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // What it says does not matter: that it came is the request.
        emit raiseRequested();
    }
}

void bringToFront(QWidget* window) {
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace gui::app
