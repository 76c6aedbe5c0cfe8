// The table of the installation's containers on the "Container Status" tab:
// service, container name, image, state, health, published ports, how long it
// has been up and its CPU and memory use, one row a container, as the engine
// reported them; for a Swarm stack's tasks also their service's replicas and
// the node each runs on. It says when it comes into sight and leaves it (a tab
// left, the window minimised), so that its figures are sampled only meanwhile.
#pragma once

#include <QTableWidget>
#include <vector>

#include "internal/docker/container_stats.hpp"
#include "internal/docker/containers.hpp"

namespace gui::screens {

class ContainerTable : public QTableWidget {
    Q_OBJECT
public:
    explicit ContainerTable(QWidget* parent);

    // Replaces every row; the figures last shown stay with the containers they are of.
    void showContainers(const std::vector<internal::docker::ContainerInfo>& containers);
    // Fills the CPU and memory columns from one sample of the engine's
    // figures; a listed container the sample does not name gets empty cells,
    // and figures of containers not listed are not shown.
    void showStats(const std::vector<internal::docker::ContainerStats>& stats);

    // On screen: shown, on the tab in front, in a window that is not minimised.
    bool seen() const { return seen_; }

signals:
    void seenChanged(bool seen);

protected:
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes the figures of each row's container into its CPU and memory cells.
    void fillStats();
    void updateSeen();

    // Shares the width the short columns leave among the long ones.
    void fitLongColumns();
    // Colours each state cell for the palette in force.
    void colourStates();

    std::vector<internal::docker::ContainerInfo> containers_;
    std::vector<internal::docker::ContainerStats> stats_;
    bool seen_ = false;
    // A spontaneous hide (the window system unmapped the window) leaves the
    // table visible to Qt, but not to anyone looking.
    bool unmapped_ = false;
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
