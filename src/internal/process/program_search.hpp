// Where posix_spawnp would find a program, asked before a child is started: to
// offer only what can run, or to start it through something other than
// posix_spawnp with the same answer.
#pragma once

#include <string>
#include <string_view>

namespace internal::process {

// The program `name` on `path` (a PATH value; empty: "/usr/bin:/bin"): the
// first entry holding a regular file we may execute. An empty entry (the
// current folder) is never taken, so a stray program in whatever folder we were
// started from is never run. A name with a '/' is taken as it is when it is
// such a file. Empty when there is none.
std::string findProgram(std::string_view name, std::string_view path);

// Whether `path` names a regular file we may execute.
bool isExecutableFile(const std::string& path);

}  // namespace internal::process
