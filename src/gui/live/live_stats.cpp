// The sampling of the container figures: one thread a sample, its result
// queued back to the GUI thread, the timer running only while the table is seen.
#include "gui/live/live_stats.hpp"

#include <QMetaObject>
#include <utility>

namespace gui::live {

LiveStats::LiveStats(QObject* parent)
    : QObject(parent),
      sampler_(
          [](const std::string& installDir, const internal::process::OutputCap& cap, std::stop_token stop) {
              return internal::docker::SampleContainerStats(installDir, cap, std::move(stop));
          }) {
    timer_.setSingleShot(true);
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &LiveStats::tick);
}

LiveStats::~LiveStats() { stop(); }

void LiveStats::follow(const std::string& installDir) {
    if (installDir == installDir_) return;
    installDir_ = installDir;
    cancel();
    reconsider();
}

void LiveStats::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    if (!shown_) cancel();
    reconsider();
}

void LiveStats::setInterval(int milliseconds) { timer_.setInterval(milliseconds); }

void LiveStats::stop() {
    installDir_.clear();
    cancel();
    // The child has had SIGTERM already; this waits at most for its grace and reaping.
    if (worker_.joinable()) worker_.join();
}

void LiveStats::cancel() {
    ++generation_;
    due_ = false;
    timer_.stop();
    // Not joined: the thread kills its child and reports, and finished() collects it.
    if (worker_.joinable()) worker_.request_stop();
}

void LiveStats::reconsider() {
    if (!active() || timer_.isActive()) return;
    // The first sample at once; one still ending from before waits to be collected.
    if (worker_.joinable()) {
        due_ = true;
        return;
    }
    begin();
}

void LiveStats::tick() {
    if (!active()) return;
    if (worker_.joinable()) {
        due_ = true;
        return;
    }
    begin();
}

void LiveStats::begin() {
    due_ = false;
    timer_.start();
    const std::uint64_t generation = generation_;
    worker_ = std::jthread(
        [this, generation, installDir = installDir_, cap = cap_, sampler = sampler_](std::stop_token stop) {
            Sample sample = sampler(installDir, cap, std::move(stop));
            // `this` outlives the thread: the destructor joins it. A result still
            // queued when it goes is dropped with it.
            QMetaObject::invokeMethod(
                this, [this, generation, sample = std::move(sample)] { finished(generation, sample); },
                Qt::QueuedConnection);
        });
}

void LiveStats::finished(std::uint64_t generation, const Sample& sample) {
    // The thread's last act was to queue this: it has ended, or is about to.
    if (worker_.joinable()) worker_.join();
    if (generation == generation_ && active()) {
        // A sample that failed (an engine gone, a cap reached) leaves the columns empty;
        // the notice above the table already says when the engine cannot be reached.
        emit sampled(sample ? *sample : std::vector<internal::docker::ContainerStats>{});
    }
    if (!active()) return;
    if (due_ || !timer_.isActive()) begin();
}

}  // namespace gui::live
