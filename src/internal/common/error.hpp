// Errors as values: an Error carries the text a user reads and, when it was
// produced by wrapping, the error it wraps. Result<T> is std::expected over it.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace internal::common {

class Error {
public:
    // A leaf error with its own text.
    explicit Error(std::string message);

    // An error whose text is `before` + cause's text + `after`, keeping the cause
    // (a declaration's "failed to write config: <cause>" is wrap("failed to write config: ", cause)).
    static Error wrap(std::string_view before, const Error& cause, std::string_view after = {});

    // "<what>: <strerror(errnum)>", the usual shape of an operating-system error.
    static Error fromErrno(std::string_view what, int errnum);

    // An error with a text of its own that keeps `cause` (a step's failure whose
    // text already quotes the cause's).
    static Error withCause(std::string message, const Error& cause);

    const std::string& message() const { return message_; }
    // The wrapped error, or nullptr for a leaf.
    const Error* cause() const { return cause_.get(); }
    // The errno of an error made by fromErrno, or 0.
    int osError() const { return osError_; }
    // osError() of the innermost error this one wraps (itself for a leaf): lets
    // a caller tell a refused permission from other failures without reading
    // the (translated) text.
    int innermostOsError() const;

    // What a failed child wrote last on its standard error: a few lines, each
    // made safe to show, joined by line feeds. Kept beside the text, which
    // stays the caller's own, so that it can be shown under it.
    const std::string& childOutput() const { return childOutput_; }
    Error& setChildOutput(std::string lines);
    // childOutput() of this error or of the nearest error it wraps that has one.
    const std::string& childOutputInChain() const;

private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
    int osError_ = 0;
    std::string childOutput_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("no required files ...");`
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
inline std::unexpected<Error> failWrapped(std::string_view before, const Error& cause,
                                          std::string_view after = {}) {
    return std::unexpected(Error::wrap(before, cause, after));
}

}  // namespace internal::common
