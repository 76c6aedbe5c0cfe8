// A notification through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), for the end of a long
// task the operator is not watching.
#pragma once

#include <QString>

namespace gui::screens {

// Sends the notification and returns at once: nobody waits for the service's
// answer. Without a session bus or a service on it nothing happens and nothing
// is printed; a desktop without notifications is not an error. `body` is
// plain text; it is cut to a few lines' length.
void sendDesktopNotification(const QString& summary, const QString& body, bool failed);

}  // namespace gui::screens
