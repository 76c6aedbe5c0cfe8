// Building the error values: plain text, wrapped causes and operating-system errors.
#include "internal/common/error.hpp"

#include <cstring>

namespace internal::common {

Error::Error(std::string message) : message_(std::move(message)) {}

Error Error::wrap(std::string_view before, const Error& cause, std::string_view after) {
    std::string text;
    text.reserve(before.size() + cause.message().size() + after.size());
    text.append(before).append(cause.message()).append(after);
    Error wrapped(std::move(text));
    // Copies the cause, so the caller's may go away; the links below it are shared, not cloned.
    wrapped.cause_ = std::make_shared<const Error>(cause);
    return wrapped;
}

Error Error::fromErrno(std::string_view what, int errnum) {
    std::string text(what);
    text.append(": ").append(std::strerror(errnum));
    Error error(std::move(text));
    error.osError_ = errnum;
    return error;
}

Error Error::withCause(std::string message, const Error& cause) {
    Error error(std::move(message));
    error.cause_ = std::make_shared<const Error>(cause);
    return error;
}

Error& Error::setChildOutput(std::string lines) {
    childOutput_ = std::move(lines);
    return *this;
}

const std::string& Error::childOutputInChain() const {
    const Error* error = this;
    while (error->childOutput_.empty() && error->cause() != nullptr) error = error->cause();
    return error->childOutput_;
}

// Walks to the end of the chain, since wrap leaves osError_ at 0: an ENOENT error wrapped twice
// gives ENOENT here but 0 from osError(). A chain ending in a plain text error gives 0.
int Error::innermostOsError() const {
    const Error* innermost = this;
    while (innermost->cause() != nullptr) innermost = innermost->cause();
    return innermost->osError();
}

}  // namespace internal::common
