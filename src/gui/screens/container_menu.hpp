// The menu of one row of the container table: restart, stop or start its
// service, show its logs, copy the container's ID, and open each port it
// publishes in the browser. The entries only ask: the window hands each
// request to the workflows.
#pragma once

#include <QString>
#include <functional>

#include "internal/docker/containers.hpp"
#include "internal/docker/service_actions.hpp"

class QMenu;
class QWidget;

namespace gui::screens {

// What the menu's entries ask for.
struct ContainerMenuRequests {
    std::function<void(internal::docker::ServiceAction action, const QString& service)> serviceAction;
    std::function<void(const QString& service)> showLogs;
    std::function<void(const QString& address)> openAddress;
};

// The menu for `container`; `stack` when it is a Swarm stack's task (whose
// service stops and starts only with the whole stack); `anyHost` the host of a
// port bound to every address. The menu deletes itself once closed.
QMenu* makeContainerMenu(QWidget* parent, const internal::docker::ContainerInfo& container, bool stack,
                         const QString& anyHost, const ContainerMenuRequests& requests);

}  // namespace gui::screens
