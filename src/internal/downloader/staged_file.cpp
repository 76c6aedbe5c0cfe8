// Temporary files beside a destination, named so that no two downloads collide.
#include "internal/downloader/staged_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>

#include "internal/common/whole_file.hpp"

namespace internal::downloader {
namespace {

using common::Error;
using common::fail;

std::string temporaryNameFor(const std::string& destination, std::mt19937_64& random) {
    const std::filesystem::path target(destination);
    // Sixteen hex digits of one random value.
    std::string suffix(16, '0');
    std::uint64_t bits = random();
    for (auto digit = suffix.rbegin(); digit != suffix.rend(); ++digit, bits >>= 4) *digit = "0123456789abcdef"[bits & 0xf];
    // A leading dot keeps the file out of a plain listing while it is incomplete.
    return (target.parent_path() / ("." + target.filename().string() + ".part-" + suffix)).string();
}

}  // namespace

Result<StagedFile> StagedFile::create(const std::string& destination) {
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = temporaryNameFor(destination, random);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return StagedFile(common::UniqueFd(fd), std::move(path), destination);
        if (errno != EEXIST) return fail(Error::fromErrno("open " + destination, errno));
    }
    return fail(Error::fromErrno("open " + destination, EEXIST));
}

StagedFile::StagedFile(common::UniqueFd fd, std::string path, std::string destination)
    : fd_(std::move(fd)), path_(std::move(path)), destination_(std::move(destination)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      destination_(std::move(other.destination_)),
      committed_(std::exchange(other.committed_, true)) {}

StagedFile::~StagedFile() {
    fd_.reset();
    if (!committed_) ::unlink(path_.c_str());
}

Result<void> StagedFile::write(std::string_view bytes) {
    return common::writeAll(fd_.get(), bytes, destination_);
}

Result<void> StagedFile::commit() {
    // A late error from close() is not taken as a failure: the bytes were written.
    fd_.close();
    if (::rename(path_.c_str(), destination_.c_str()) != 0)
        return fail(Error::fromErrno("rename " + destination_, errno));
    committed_ = true;
    return {};
}

}  // namespace internal::downloader
