// The CPU and memory columns of the container table kept fresh: one sample of
// `docker stats` (internal::docker::SampleContainerStats) every few seconds,
// only while the table is seen and an installation is followed. Each sample
// runs on a thread of its own, apart from the table's listing, within a cap of
// time and size; hiding the table or following another installation ends it at
// once without waiting, and its late result is dropped. Nothing runs, and no
// timer wakes the window, while the table is out of sight.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/docker/container_stats.hpp"
#include "internal/process/capped_read.hpp"

namespace gui::live {

class LiveStats : public QObject {
    Q_OBJECT
public:
    using Sample = internal::common::Result<std::vector<internal::docker::ContainerStats>>;
    // Takes one sample on the sampling thread; internal::docker::SampleContainerStats unless a test says
    // otherwise.
    using Sampler = std::function<Sample(const std::string& installDir, const internal::process::OutputCap&,
                                         std::stop_token)>;

    explicit LiveStats(QObject* parent);
    // Ends the running sample and waits for it: no child outlives this.
    ~LiveStats() override;
    LiveStats(const LiveStats&) = delete;
    LiveStats& operator=(const LiveStats&) = delete;

    // Samples the installation in `installDir` from now on; empty for none.
    void follow(const std::string& installDir);
    // Whether the table is in sight: sampling runs only while it is.
    void setShown(bool shown);
    // Follows nothing, ends the running sample and waits until its child is
    // gone (the window is closing).
    void stop();

    // The pause from one sample's start to the next, and each sample's cap;
    // tests shorten them.
    void setInterval(int milliseconds);
    void setCap(const internal::process::OutputCap& cap) { cap_ = cap; }
    void setSampler(Sampler sampler) { sampler_ = std::move(sampler); }
    int interval() const { return timer_.interval(); }
    // A sample is under way (or ending).
    bool sampling() const { return worker_.joinable(); }

    static constexpr int kIntervalMs = 5000;

signals:
    // The figures of one sample, on the GUI thread in the order taken; only of
    // a sample begun while the table was seen for the installation followed now.
    void sampled(const std::vector<internal::docker::ContainerStats>& stats);

private:
    bool active() const { return shown_ && !installDir_.empty(); }
    // Active or not, whatever is under way goes now; its result will be dropped.
    void cancel();
    void reconsider();
    void tick();
    void begin();
    void finished(std::uint64_t generation, const Sample& sample);

    std::string installDir_;
    bool shown_ = false;
    // Bumped whenever what a sample was taken for stops holding (a hide,
    // another installation), so that its result is known to be stale.
    std::uint64_t generation_ = 0;
    // A tick came while the previous sample was still under way: the next
    // starts as soon as that one is in.
    bool due_ = false;
    QTimer timer_;
    internal::process::OutputCap cap_{.bytes = internal::docker::kStatsOutputLimit,
                                      .time = internal::docker::kStatsTimeLimit};
    Sampler sampler_;
    std::jthread worker_;
};

}  // namespace gui::live
