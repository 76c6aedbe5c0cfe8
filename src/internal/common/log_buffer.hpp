// The newest lines of a log, bounded: once it holds its capacity, each new line
// pushes out the oldest, and how many went is kept so that a view can say where
// lines are missing. Lines are numbered from the first ever added, so a view
// that keeps its own selection of lines (a filter) can tell which are gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace internal::common {

class LogBuffer {
public:
    static constexpr std::size_t kDefaultCapacity = 20'000;

    explicit LogBuffer(std::size_t capacity = kDefaultCapacity);

    // Adds `lines` in order; `droppedBefore` lines that never reached the buffer
    // (dropped on the way, which only happens when `lines` fill the buffer on
    // their own) count as dropped ahead of them. Gives how many of the lines it
    // held the buffer let go of.
    std::size_t append(std::vector<std::string> lines, std::uint64_t droppedBefore = 0);
    // Lets the `count` oldest lines go (all of them at most), counted as dropped.
    void dropOldest(std::size_t count);
    void clear();

    std::size_t size() const { return lines_.size(); }
    std::size_t capacity() const { return capacity_; }
    const std::string& line(std::size_t index) const { return lines_[index]; }
    // The number of line(0) since the buffer began; line(i) is first() + i.
    std::uint64_t first() const { return total_ - lines_.size(); }
    // How many lines have been dropped since the buffer began (or was cleared).
    std::uint64_t dropped() const { return dropped_; }

private:
    std::size_t capacity_;
    std::deque<std::string> lines_;
    std::uint64_t total_ = 0;
    std::uint64_t dropped_ = 0;
};

// "[N older lines dropped]": the line a view shows where the buffer let go.
std::string droppedMarker(std::uint64_t dropped);

}  // namespace internal::common
