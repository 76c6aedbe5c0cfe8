// The one way the program makes a temporary file: beside the file it will
// replace (so a rename can put it in place), under a name a later write can
// recognise as ours when a kill left it behind.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "internal/common/error.hpp"
#include "internal/common/unique_fd.hpp"

namespace internal::common {

class TemporaryFile {
public:
    // Creates "<directory of target>/.<name of target>.<tag>-<pid>-<random>"
    // exclusively, with `mode` less the umask. Fails with "create temporary file
    // beside <target>: <reason>"; error().osError() is the errno.
    static Result<TemporaryFile> createBeside(const std::string& target, std::string_view tag, mode_t mode);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // Removes the file unless it was renamed into place.
    ~TemporaryFile();

    const std::string& path() const { return path_; }
    int fd() const { return fd_.get(); }

    // Appends bytes; fails with "write <shownPath>: <reason>".
    Result<void> write(std::string_view bytes, const std::string& shownPath);
    // Gives the file the permission bits of `existing` and, where the process
    // may give a file away (as root), its owner and group.
    Result<void> takeModeAndOwner(const struct stat& existing);
    // Flushes the content to disk and closes the file. Data that never reached
    // the disk is a failed write, so both steps report: "sync <shownPath>: ...",
    // "close <shownPath>: ...".
    Result<void> flushAndClose(const std::string& shownPath);
    // Renames the (closed) file over `target` and flushes the directory, so the
    // rename survives a power cut. Fails with Error::fromErrno(`failureText`, errno)
    // and leaves the file to be removed.
    Result<void> renameOver(const std::string& target, const std::string& failureText);

private:
    TemporaryFile(UniqueFd fd, std::string path);

    UniqueFd fd_;
    std::string path_;
    bool placed_ = false;
};

// Removes, from the directory of `target`, regular files named as createBeside
// names them for `target` and `tag`, owned by this process's user and not
// changed for `olderThan`: what a killed write of ours left behind. Best effort.
void removeStaleTemporaries(const std::string& target, std::string_view tag, std::chrono::seconds olderThan);

}  // namespace internal::common
