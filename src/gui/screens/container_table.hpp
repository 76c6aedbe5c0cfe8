// The table of the installation's containers on the "Container Status" tab:
// service, container name, image, state, health, published ports and how long
// it has been up, one row a container, as the engine reported them; for a Swarm
// stack's tasks also their service's replicas and the node each runs on.
#pragma once

#include <QTableWidget>
#include <vector>

#include "internal/docker/containers.hpp"

namespace gui::screens {

class ContainerTable : public QTableWidget {
    Q_OBJECT
public:
    explicit ContainerTable(QWidget* parent);

    // Replaces every row.
    void showContainers(const std::vector<internal::docker::ContainerInfo>& containers);

protected:
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Shares the width the short columns leave among the long ones.
    void fitLongColumns();
    // Colours each state cell for the palette in force.
    void colourStates();
};

// The colour of a container's state word on `palette`'s base: green for
// running, red for stopped or failing, invalid (the ordinary text colour) for
// anything between.
QColor stateColour(const std::string& state, const std::string& health, const QPalette& palette);

// How long a container has been up, from Docker's status text ("Up 5 minutes
// (healthy)" gives "5 minutes", a Swarm task's "Running 5 minutes ago" the
// same); empty for a container that is not up.
QString upFor(const std::string& status);

}  // namespace gui::screens
