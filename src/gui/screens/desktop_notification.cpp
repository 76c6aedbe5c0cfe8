// The Notify call of the desktop's notification service (org.freedesktop.Notifications).
#include "gui/screens/desktop_notification.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "gui/app/identity.hpp"

namespace gui::screens {

namespace {

// A notification is a glance, not the dialog: the dialog has the whole text.
constexpr qsizetype kLongestBody = 400;

}  // namespace

void sendDesktopNotification(const QString& summary, const QString& body, bool failed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QString text = body.size() > kLongestBody ? body.left(kLongestBody) + QStringLiteral("…") : body;
    // Servers that read markup in the body would otherwise take a path or a
    // server's reply for tags.
    text = text.toHtmlEscaped();
    const QString identifier = QString::fromUtf8(app::kIdentifier);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The urgency is a byte: 1 normal, 2 critical (kept on screen until seen).
    const QVariantMap hints{{QStringLiteral("desktop-entry"), identifier},
                            {QStringLiteral("urgency"), QVariant::fromValue<uchar>(failed ? 2 : 1)}};
    call << QString::fromUtf8(app::kWindowTitle) << 0u << identifier << summary << text << QStringList()
         << hints << -1;
    // Sent, not called: the answer (or the bus's "no such service") is dropped.
    bus.send(call);
}

}  // namespace gui::screens
