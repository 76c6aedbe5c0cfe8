// A download's file while it is still unproven: written under a temporary name
// beside its destination and moved into place only on commit().
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.hpp"
#include "internal/common/unique_fd.hpp"

namespace internal::downloader {

using common::Result;

class StagedFile {
public:
    // A new, empty file in the destination's directory (0666 less the umask).
    // Fails with "open <destination>: <reason>".
    static Result<StagedFile> create(const std::string& destination);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~StagedFile();

    // Appends bytes. Fails with "write <destination>: <reason>".
    Result<void> write(std::string_view bytes);
    // Where the content is now, until commit().
    const std::string& path() const { return path_; }
    // Closes the file and renames it over the destination.
    // Fails with "rename <destination>: <reason>" (the temporary file is then removed).
    Result<void> commit();

private:
    StagedFile(common::UniqueFd fd, std::string path, std::string destination);

    common::UniqueFd fd_;
    std::string path_;
    std::string destination_;
    bool committed_ = false;
};

}  // namespace internal::downloader
