// The container table's row menu.
#include "gui/screens/container_menu.hpp"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "gui/screens/output_line.hpp"
#include "internal/docker/logs.hpp"
#include "internal/docker/port_addresses.hpp"

namespace gui::screens {

namespace {

using internal::docker::ServiceAction;

// A container that runs (or is about to) is stopped; any other is started.
bool isUp(const std::string& state) {
    // The match is exact, so "exited", "created" or an empty state all count as not up and lead to
    // a Start entry.
    return state == "running" || state == "restarting" || state == "paused";
}

// The menu owns the action it returns. `text` goes in as it is, so an "&" in it marks a shortcut:
// callers double those that belong to a name.
QAction* addEntry(QMenu* menu, const QString& objectName, const QString& text, const QString& description) {
    QAction* action = menu->addAction(text);
    action->setObjectName(objectName);
    action->setToolTip(description);
    action->setStatusTip(description);
    return action;
}

}  // namespace

// Builds the menu without showing it; the caller pops it up. The handlers hold copies of the
// requests and strings, so `container` need only last for this call, even if the table is refilled
// while the menu is open.
QMenu* makeContainerMenu(QWidget* parent, const internal::docker::ContainerInfo& container, bool stack,
                         const QString& anyHost, const ContainerMenuRequests& requests) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("containerMenu"));
    // A new menu is built for each request; without this, closed ones would pile up under
    // `parent`.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // QMenu leaves its actions' tooltips unshown unless told otherwise.
    menu->setToolTipsVisible(true);
    const QString service = shownText(container.service);
    const QString shownName = service.isEmpty() ? shownText(container.name) : service;
    menu->setAccessibleName(QStringLiteral("Actions for %1").arg(shownName));
    // An entry's "&" marks its shortcut letter: one in a name is doubled to be shown.
    const QString entryName = QString(shownName).replace(QLatin1Char('&'), QStringLiteral("&&"));
    // A name that is not a service's cannot be handed to Compose; a container without one has only the rest.
    const bool named = !container.service.empty() && internal::docker::isServiceName(container.service);

    // For a service "a&b" the text becomes "&Restart a&&b": R is the shortcut and the name reads
    // "a&b".
    QAction* restart =
        addEntry(menu, QStringLiteral("restartService"), QStringLiteral("&Restart %1").arg(entryName),
                 QStringLiteral("Restart the service's containers"));
    // Greyed out rather than left out; a disabled action does not trigger, so no request goes out
    // with an empty service name.
    restart->setEnabled(named);
    QObject::connect(restart, &QAction::triggered, menu,
                     [requests, service] { requests.serviceAction(ServiceAction::Restart, service); });
    if (!stack) {
        const bool up = isUp(container.state);
        QAction* stopOrStart =
            up ? addEntry(menu, QStringLiteral("stopService"), QStringLiteral("S&top %1").arg(entryName),
                          QStringLiteral("Stop the service's containers; they stay, as exited"))
               : addEntry(menu, QStringLiteral("startService"), QStringLiteral("&Start %1").arg(entryName),
                          QStringLiteral("Start the service's containers again"));
        stopOrStart->setEnabled(named);
        // Chosen from the same `up` as the label, so the entry asks for what it says even if the
        // state changes while the menu is open.
        const ServiceAction action = up ? ServiceAction::Stop : ServiceAction::Start;
        QObject::connect(stopOrStart, &QAction::triggered, menu,
                         [requests, service, action] { requests.serviceAction(action, service); });
    }
    menu->addSeparator();
    QAction* logs = addEntry(menu, QStringLiteral("showServiceLogs"), QStringLiteral("Show &Logs"),
                             QStringLiteral("Open the Logs tab on this service"));
    logs->setEnabled(named);
    QObject::connect(logs, &QAction::triggered, menu, [requests, service] { requests.showLogs(service); });

    QAction* copy = addEntry(menu, QStringLiteral("copyContainerId"), QStringLiteral("&Copy Container ID"),
                             QStringLiteral("Put the container's ID on the clipboard"));
    const QString id = shownText(container.id);
    // A container listed without an ID would otherwise overwrite the clipboard with nothing.
    copy->setEnabled(!id.isEmpty());
    QObject::connect(copy, &QAction::triggered, menu, [id] { QGuiApplication::clipboard()->setText(id); });

    const auto addresses = internal::docker::browserAddresses(container.ports, anyHost.toStdString());
    if (!addresses.empty()) menu->addSeparator();
    for (const auto& address : addresses) {
        const QString shown = shownText(address);
        QAction* open = addEntry(menu, QStringLiteral("openPort"), QStringLiteral("Open %1").arg(shown),
                                 QStringLiteral("Open this published port in the browser"));
        // Each entry captures its own copy of the address, so several published ports open
        // separately though their entries share one object name.
        QObject::connect(open, &QAction::triggered, menu, [requests, shown] { requests.openAddress(shown); });
    }
    return menu;
}

}  // namespace gui::screens
