// The output stream: one lock around the listeners, so that pieces written from
// several threads reach every listener in one and the same order.
#include "internal/common/output_stream.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "internal/common/printable.hpp"

namespace internal::common {
namespace {

struct Stream {
    std::mutex mutex;
    std::vector<std::pair<OutputListenerId, OutputListener>> listeners;
    OutputListenerId nextId = 1;
    int standardDisabled = 0;
};

Stream& stream() {
    // Never destroyed: threads may still print while static objects go away at exit.
    static Stream* instance = new Stream;
    return *instance;
}

// Unbuffered, so nothing of ours waits in a buffer while a child writes to the same file.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        // A closed or full standard output must not stop the work being reported.
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The stream carries children's output as they wrote it; only what reaches a
// terminal is escaped, so that a listener may still read it as it was.
void deliver(Stream& s, Channel channel, std::string_view piece) {
    if (s.standardDisabled == 0)
        writeAll(channel == Channel::Err ? STDERR_FILENO : STDOUT_FILENO, printable(piece, LineFeeds::Keep));
    for (const auto& [id, listener] : s.listeners) listener(channel, piece);
}

// Adding a listener and muting the standard one happen under one lock, so no
// piece is written twice or lost in between.
OutputListenerId add(OutputListener listener, int standardChange) {
    Stream& s = stream();
    std::lock_guard lock(s.mutex);
    const OutputListenerId id = s.nextId++;
    s.listeners.emplace_back(id, std::move(listener));
    s.standardDisabled += standardChange;
    return id;
}

void remove(OutputListenerId id, int standardChange) {
    Stream& s = stream();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.listeners, [id](const auto& entry) { return entry.first == id; });
    s.standardDisabled -= standardChange;
}

}  // namespace

void writeOutput(Channel channel, std::string_view text) {
    Stream& s = stream();
    std::lock_guard lock(s.mutex);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        deliver(s, channel, text.substr(0, length));
        text.remove_prefix(length);
    }
}

ScopedOutputListener::ScopedOutputListener(OutputListener listener, Standard standard)
    : id_(add(std::move(listener), standard == Standard::Replace ? 1 : 0)),
      replacesStandard_(standard == Standard::Replace) {}

ScopedOutputListener::~ScopedOutputListener() { remove(id_, replacesStandard_ ? 1 : 0); }

}  // namespace internal::common
