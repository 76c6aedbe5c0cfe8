// The table of the installation's containers on the "Container Status" tab:
// service, container name, image, state, health, published ports, how long it
// has been up and its CPU and memory use, one row a container, as the engine
// reported them; for a Swarm stack's tasks also their service's replicas and
// the node each runs on. It says when it comes into sight and leaves it (a tab
// left, the window minimised), so that its figures are sampled only meanwhile;
// meanwhile "Up For" counts on by itself from the listing. Each row has a menu
// (the context menu key, Shift+F10 or a right click) whose requests are
// signals: the window hands them to the workflows.
#pragma once

#include <QElapsedTimer>
#include <QTableWidget>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <vector>

#include "internal/docker/container_stats.hpp"
#include "internal/docker/containers.hpp"
#include "internal/docker/service_actions.hpp"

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

    // The host the menu opens a port bound to every address on (the installation's IP address).
    void setAnyHost(const QString& host) { anyHost_ = host; }
    // Opens the row's menu below its cells (as the keyboard does); the menu, or nullptr for no row.
    QMenu* openMenu(int row);

    // How often "Up For" is brought up to date while the table is seen.
    static constexpr int kUpForTickMs = 1000;

signals:
    void seenChanged(bool seen);
    void serviceActionRequested(internal::docker::ServiceAction action, const QString& service);
    void logsRequested(const QString& service);
    void addressOpenRequested(const QString& address);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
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
    // Writes each up container's time since the listing into its "Up For" cell.
    void countUpFor();
    QMenu* openMenu(int row, const QPoint& at);

    std::vector<internal::docker::ContainerInfo> containers_;
    // Per row, how long its container had been up when listed; counted on from listedAt_.
    std::vector<std::optional<std::int64_t>> upAtListing_;
    QElapsedTimer listedAt_;
    QTimer upForTick_;
    QString anyHost_ = QStringLiteral("127.0.0.1");
    std::vector<internal::docker::ContainerStats> stats_;
    bool seen_ = false;
    // A spontaneous hide (the window system unmapped the window) leaves the
    // table visible to Qt, but not to anyone looking.
    bool unmapped_ = false;
};

// The colour of a container's state word on `palette`'s base: green for
// running, red for failing or stopped with a failure, invalid (the ordinary
// text colour) for anything between, a clean exit (status 0) included.
QColor stateColour(const internal::docker::ContainerInfo& container, const QPalette& palette);

}  // namespace gui::screens
