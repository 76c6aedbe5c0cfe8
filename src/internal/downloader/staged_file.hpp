// A download's file while it is still unproven: written under a temporary name
// beside its destination and moved into place only on commit().
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "internal/common/error.hpp"
#include "internal/common/temporary_file.hpp"

namespace internal::downloader {

using common::Result;

class StagedFile {
public:
    // A new, empty file in the destination's directory: 0666 less the umask, or
    // private (0600) when a file is already at the destination, whose mode it
    // takes on commit. An environment file (.env, velun.env) is private from
    // the start and ends no more open than 0600. Fails with "create temporary file beside <destination>:
    // <reason>".
    static Result<StagedFile> create(const std::string& destination);

    // Appends bytes. Fails with "write <destination>: <reason>".
    Result<void> write(std::string_view bytes);
    // Where the content is now, until commit(). Dropping the object removes it.
    const std::string& path() const { return file_.path(); }
    // Flushes the file to disk, gives it the mode (an environment file's less
    // anything beyond 0600) and, as root, the owner of a file already at the destination, renames it over the
    // destination and flushes the directory. Fails with "sync <destination>: ...", "close <destination>: ..."
    // or "rename <destination>: <reason>" (the temporary file is then removed).
    Result<void> commit();

private:
    StagedFile(common::TemporaryFile file, std::string destination);

    common::TemporaryFile file_;
    std::string destination_;
};

}  // namespace internal::downloader
