// A child's two output pipes, held so that no descriptor leaks on any way out,
// and the reading of both until the child has closed them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/common/unique_fd.hpp"

namespace internal::process {

using common::Channel;
using common::Result;
using common::UniqueFd;

// Both ends of the two pipes; all four are close-on-exec, so a child started
// meanwhile by another thread cannot hold a write end open and stall the reader.
struct ChildPipes {
    UniqueFd outRead, outWrite;
    UniqueFd errRead, errWrite;
};
Result<ChildPipes> makeChildPipes();

// Reads both read ends until both reach end of file, handing every chunk to
// `sink` as it arrives. Both are polled at once, so a child that fills one pipe
// while we wait on the other cannot block the two of us.
void drainPipes(UniqueFd out, UniqueFd err, const std::function<void(Channel, std::string_view)>& sink);

// Cuts chunks into lines and writes each whole line to the output stream at once;
// what is left without a line feed goes out when it grows long or at finish().
// Every line goes out without the secret of DOCKER_HOST (withoutDockerHostSecret).
class LineForwarder {
public:
    LineForwarder();
    void operator()(Channel channel, std::string_view chunk);
    void finish();

private:
    void forward(std::string& pending, Channel channel, std::string_view chunk);
    void writeLines(Channel channel, std::string_view lines) const;
    std::string dockerHost_;
    std::string pendingOut_;
    std::string pendingErr_;
};

// The end of what a child wrote on standard error, which usually says why it
// failed. Only the last `kept` bytes are sure to be held, so a chatty child
// cannot grow it without bound.
class ErrorTail {
public:
    explicit ErrorTail(std::size_t kept = 16 * 1024) : kept_(kept) {}
    void append(std::string_view chunk);
    // At least the last `kept` bytes written (all of them when fewer).
    const std::string& text() const { return text_; }
    // The last line that holds more than white space, trimmed of it at both ends.
    std::string lastLine() const;
    // The last `count` such lines (fewer when there are fewer), oldest first,
    // each trimmed likewise and cut to `longest` bytes.
    std::vector<std::string> lastLines(std::size_t count, std::size_t longest) const;
    void clear() { text_.clear(); }

private:
    std::size_t kept_;
    std::string text_;
};

}  // namespace internal::process
