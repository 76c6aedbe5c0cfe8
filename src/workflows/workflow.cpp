// The shared parts of every workflow.
#include "workflows/workflow.hpp"

#include <cerrno>

namespace workflows {

using internal::common::Error;

// ECANCELED is what no step of ours meets on its own, so it marks the one
// ending that is the operator's choice rather than a failure.
Error declined(const std::string& what) { return Error::fromErrno(what, ECANCELED); }

bool isDeclined(const Error& error) { return error.innermostOsError() == ECANCELED; }

}  // namespace workflows
