// Keeps the container table of the "Container Status" tab true while the
// window is open and an installation is recorded: the watcher child tells when
// a container changes, and the list is then read again off the GUI thread. When
// the engine cannot be reached the tab says so in one line, and the watcher is
// started again after a pause that grows with each failure. While the table is
// seen, its CPU and memory columns are sampled too (LiveStats).
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/docker/containers.hpp"

namespace gui::screens {
class StatusView;
}

namespace gui::live {

class ContainerWatcher;
class LiveStats;
using screens::StatusView;

class LiveStatus : public QObject {
    Q_OBJECT
public:
    // Runs a job on a background thread (the window's task runner).
    using Runner = std::function<void(std::function<void()>)>;

    LiveStatus(StatusView* view, Runner runner, QObject* parent);

    // Follows the installation in `installDir`, or nothing when it is empty;
    // following another one starts over, following the same one does nothing.
    void follow(const std::string& installDir);
    // Reads the list again now (a refresh button, a start-up).
    void refresh();
    // Stops the watcher and the figures' sampling, waits until their children
    // are gone, and forgets the installation (the window is closing).
    void stop();

    bool watching() const;
    // The sampling of the table's CPU and memory columns.
    LiveStats* stats() const { return stats_; }
    // The first pause before the watcher is started again, and the longest.
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 60000;
    // Events come in bursts (a Compose up starts every service): the list is
    // read once, this long after the first of them.
    static constexpr int kGatherMs = 150;

private:
    using Listing = internal::common::Result<std::vector<internal::docker::ContainerInfo>>;

    // Builds the watcher's command (a Swarm stack's off the GUI thread), then watchWith starts it.
    void startWatcher();
    void watchWith(std::uint64_t generation, const internal::process::ProcessSpec& command);
    void watcherEnded(const QString& reason);
    // Reads the list once the burst of events this one begins has passed.
    void gather();
    void readList();
    void showList(std::uint64_t generation, const Listing& listing);
    void showNotice();
    // Forgets the installation without waiting for anything.
    void forget();

    StatusView* view_;
    Runner runner_;
    ContainerWatcher* watcher_;
    LiveStats* stats_;
    std::string installDir_;
    // Bumped whenever the installation followed changes, so a late list of the
    // previous one is dropped.
    std::uint64_t generation_ = 0;
    bool reading_ = false;
    bool preparing_ = false;
    bool readAgain_ = false;
    QTimer coalesce_;
    QTimer retry_;
    int retryMs_ = kFirstRetryMs;
    QString watcherProblem_;
    QString listProblem_;
    bool listEmpty_ = false;
};

}  // namespace gui::live
