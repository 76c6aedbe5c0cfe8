// The bounded line buffer of a log view.
#include "internal/common/log_buffer.hpp"

#include <algorithm>

namespace internal::common {

LogBuffer::LogBuffer(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::size_t LogBuffer::append(std::vector<std::string> lines, std::uint64_t droppedBefore) {
    total_ += droppedBefore;
    dropped_ += droppedBefore;
    // Lines that would only be pushed out again by later ones of the same batch
    // never enter: a burst costs no more than the capacity.
    const std::size_t skipped = lines.size() > capacity_ ? lines.size() - capacity_ : 0;
    total_ += skipped;
    dropped_ += skipped;
    const std::size_t incoming = lines.size() - skipped;
    const std::size_t evicted =
        lines_.size() + incoming > capacity_ ? lines_.size() + incoming - capacity_ : 0;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(evicted));
    dropped_ += evicted;
    for (std::size_t i = skipped; i < lines.size(); ++i) lines_.push_back(std::move(lines[i]));
    total_ += incoming;
    return evicted;
}

void LogBuffer::dropOldest(std::size_t count) {
    count = std::min(count, lines_.size());
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(count));
    dropped_ += count;
}

void LogBuffer::clear() {
    lines_.clear();
    dropped_ = 0;
}

std::string droppedMarker(std::uint64_t dropped) {
    return "[" + std::to_string(dropped) + (dropped == 1 ? " older line dropped]" : " older lines dropped]");
}

}  // namespace internal::common
