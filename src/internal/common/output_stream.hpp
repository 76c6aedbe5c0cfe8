// The one ordered stream through which the core prints: progress lines and the
// output of attached child processes. By default it reaches our standard output
// (and a child's standard error our standard error); a front end or a test adds
// listeners of its own, and may take the place of the standard one. The
// standard listener prints each piece through printable, line feeds kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace internal::common {

// Standard output or standard error: a child's two streams stay apart.
enum class Channel { Out, Err };

// Receives the stream piece by piece: a whole line with its line feed, or a last
// chunk without one. Pieces arrive in the order they were written, one at a time,
// on the writing thread, under the stream's lock: a listener must be quick and
// must neither write to the stream nor add or remove listeners.
using OutputListener = std::function<void(Channel channel, std::string_view text)>;

using OutputListenerId = std::uint64_t;

// Writes `text` on the channel, split into lines (each keeping its line feed).
void writeOutput(Channel channel, std::string_view text);
// writeOutput on standard output: the core's progress lines.
inline void printOutput(std::string_view text) { writeOutput(Channel::Out, text); }

// A listener for the life of a scope, optionally in place of the standard one
// (our file descriptors 1 and 2), for as long as a front end prints the stream
// itself; replacements nest. Once the destructor returns the listener is not
// running and is never called again.
class ScopedOutputListener {
public:
    enum class Standard { Keep, Replace };
    explicit ScopedOutputListener(OutputListener listener, Standard standard = Standard::Keep);
    ~ScopedOutputListener();
    ScopedOutputListener(const ScopedOutputListener&) = delete;
    ScopedOutputListener& operator=(const ScopedOutputListener&) = delete;

private:
    OutputListenerId id_;
    bool replacesStandard_;
};

}  // namespace internal::common
