// The container table kept live: watcher, list reads and the one-line notice.
#include "gui/live/live_status.hpp"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "gui/live/container_watcher.hpp"
#include "gui/live/live_stats.hpp"
#include "gui/screens/container_table.hpp"
#include "gui/screens/output_line.hpp"
#include "gui/screens/status_view.hpp"
#include "internal/docker/context.hpp"
#include "internal/docker/swarm/swarm.hpp"

namespace gui::live {

using screens::shownText;

namespace {

// A watcher that ran this long was working: its end is a new trouble, not the
// same one again, so the pause starts short again.
constexpr qint64 kHealthyRunMs = 30000;

const QString kUnreachable = QStringLiteral("Docker engine not reachable: ");

}  // namespace

LiveStatus::LiveStatus(StatusView* view, Runner runner, QObject* parent)
    : QObject(parent),
      view_(view),
      runner_(std::move(runner)),
      watcher_(new ContainerWatcher(this)),
      stats_(new LiveStats(this)) {
    // Not seen before it is made: nothing to sample until then.
    view_->whenTableMade(this, [this](screens::ContainerTable* table) {
        connect(table, &screens::ContainerTable::seenChanged, stats_, &LiveStats::setShown);
        connect(stats_, &LiveStats::sampled, table, &screens::ContainerTable::showStats);
        stats_->setShown(table->seen());
    });
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(kGatherMs);
    connect(&coalesce_, &QTimer::timeout, this, &LiveStatus::readList);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &LiveStatus::startWatcher);
    connect(watcher_, &ContainerWatcher::containerChanged, this, &LiveStatus::gather);
    connect(watcher_, &ContainerWatcher::ended, this, &LiveStatus::watcherEnded);
    connect(watcher_, &ContainerWatcher::unreadableLine, this, [this](const QString& problem) {
        // Something happened even if it cannot be read: look at the list again.
        listProblem_ = problem;
        showNotice();
        gather();
    });
}

void LiveStatus::follow(const std::string& installDir) {
    if (installDir == installDir_) return;
    forget();
    installDir_ = installDir;
    stats_->follow(installDir_);
    if (installDir_.empty()) return;
    startWatcher();
}

void LiveStatus::stop() {
    forget();
    stats_->stop();
}

void LiveStatus::forget() {
    ++generation_;
    installDir_.clear();
    watcher_->stop();
    coalesce_.stop();
    retry_.stop();
    retryMs_ = kFirstRetryMs;
    watcherProblem_.clear();
    listProblem_.clear();
    listEmpty_ = false;
    stats_->follow({});
    view_->setContainers({});
    showNotice();
}

bool LiveStatus::watching() const { return watcher_->isRunning(); }

void LiveStatus::refresh() {
    if (installDir_.empty()) return;
    readList();
}

void LiveStatus::startWatcher() {
    if (installDir_.empty() || preparing_) return;
    // Resolved at each start: a record or variable that changed since is followed.
    const std::string context = internal::docker::resolveContext(installDir_).name;
    if (!internal::docker::swarm::isSwarmContext(context)) {
        watchWith(generation_, internal::docker::buildContainerEventsCommand(installDir_, context));
        return;
    }
    preparing_ = true;
    const std::uint64_t generation = generation_;
    QPointer<LiveStatus> self(this);
    // Built off the GUI thread: a Swarm stack's name comes from Compose.
    runner_([self, generation, installDir = installDir_, context] {
        auto command = internal::docker::buildContainerEventsCommand(installDir, context);
        QMetaObject::invokeMethod(
            self,
            [self, generation, command = std::move(command)] {
                if (self) self->watchWith(generation, command);
            },
            Qt::QueuedConnection);
    });
}

void LiveStatus::watchWith(std::uint64_t generation, const internal::process::ProcessSpec& command) {
    preparing_ = false;
    if (generation != generation_) {
        // The installation changed meanwhile: watch the one followed now.
        startWatcher();
        return;
    }
    watcher_->start(command);
    // Watching first, then reading: a change between the two is not missed.
    readList();
}

void LiveStatus::watcherEnded(const QString& reason) {
    if (installDir_.empty()) return;
    const bool wasHealthy = watcher_->runningFor() >= kHealthyRunMs;
    retryMs_ = wasHealthy ? kFirstRetryMs : retryMs_;
    watcherProblem_ = kUnreachable + reason;
    view_->setContainers({});
    showNotice();
    retry_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
}

void LiveStatus::gather() {
    // Counted from the first event of a burst, so a steady stream cannot put the read off.
    if (!coalesce_.isActive()) coalesce_.start();
}

void LiveStatus::readList() {
    if (installDir_.empty()) return;
    if (reading_) {
        readAgain_ = true;  // the running read may have started before the change
        return;
    }
    reading_ = true;
    const std::uint64_t generation = generation_;
    QPointer<LiveStatus> self(this);
    runner_([self, generation, installDir = installDir_] {
        // The engine's own list: one quick `docker ps`, where Compose would
        // first have to start (and a Compose 1 cannot answer in JSON at all).
        Listing listing = internal::docker::ListEngineContainers(installDir);
        QMetaObject::invokeMethod(
            self,
            [self, generation, listing = std::move(listing)] {
                if (self) self->showList(generation, listing);
            },
            Qt::QueuedConnection);
    });
}

void LiveStatus::showList(std::uint64_t generation, const Listing& listing) {
    reading_ = false;
    if (generation != generation_) {
        readAgain_ = false;
        if (!installDir_.empty()) readList();
        return;
    }
    if (listing) {
        view_->setContainers(*listing);
        listProblem_.clear();
        listEmpty_ = listing->empty();
        // The list came from the engine while the watcher runs: both are fine.
        if (watcher_->isRunning()) watcherProblem_.clear();
    } else {
        view_->setContainers({});
        listProblem_ = shownText(listing.error().message(), internal::common::LineFeeds::Keep);
        listEmpty_ = false;
    }
    showNotice();
    if (readAgain_) {
        readAgain_ = false;
        readList();
    }
}

void LiveStatus::showNotice() {
    if (!listProblem_.isEmpty()) {
        view_->setNotice(listProblem_);
    } else if (!watcherProblem_.isEmpty()) {
        view_->setNotice(watcherProblem_);
    } else if (listEmpty_) {
        view_->setNotice(QStringLiteral("Docker reports no containers for this installation."));
    } else {
        view_->setNotice({});
    }
}

}  // namespace gui::live
