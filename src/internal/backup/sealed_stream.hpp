// The archive file's outer layers: the tar in one zstd frame that carries its
// content checksum, then the seal, a skippable frame holding the SHA-256 of
// every byte before it. zstd and tar read such a file as any .tar.zst; this
// reader refuses one whose bytes are not all accounted for: a frame that ends
// early or late, a second frame, anything but zeros after the tar's end, a
// seal that does not match. Even a bit that zstd itself would not miss (the
// padding of its tables decodes the same either way) breaks the seal.
#pragma once

#include <zstd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/backup/content_digest.hpp"
#include "internal/common/error.hpp"

namespace internal::backup {

using common::Result;

struct CompressContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DecompressContextFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// The seal: magic and size of a zstd skippable frame, then its text.
inline constexpr std::string_view kSealTag = "velun-seal sha256 ";
inline constexpr std::size_t kSealBytes = 8 + kSealTag.size() + 64;

// Compresses the tar handed to write() into one checksummed frame and the
// seal after it, handing the file's bytes to `sink` (0, or an errno to stop).
class SealedStreamWriter {
public:
    using Sink = std::function<int(std::string_view)>;
    explicit SealedStreamWriter(Sink sink);

    // 0, or an errno (ENOMEM when zstd cannot start).
    int open();
    int write(std::string_view tar);
    // Ends the frame and writes the seal.
    int finish();
    // zstd's own words for the failure behind the last EIO.
    const std::string& failure() const { return failure_; }

private:
    int compress(std::string_view tar, ZSTD_EndDirective mode);
    int hand(std::string_view bytes);

    Sink sink_;
    std::unique_ptr<ZSTD_CCtx, CompressContextFree> context_;
    std::string out_;
    BackgroundSha256 seal_;
    std::string failure_;
};

// The tar inside an archive, from a descriptor (read with pread from its
// start, so several passes may share it) or from memory.
class SealedStreamReader {
public:
    // `checkSeal`: whether this pass hashes the file for the seal (a whole
    // check does; a pass over an archive already checked need not).
    static Result<std::unique_ptr<SealedStreamReader>> open(int fd, std::string_view bytes, bool checkSeal);

    // The next piece of the tar (empty once the frame ends); it stays where it
    // is until the call after next.
    Result<std::string_view> next();

    // Once the tar's end is read, with `used` of its bytes taken by the tar
    // reader: reads the rest of the file and checks that it is as written.
    Result<void> finish(std::uint64_t used);

    bool checksummed() const { return checksummed_; }  // the frame carries zstd's content checksum
    bool sealed() const { return seal_.has_value(); }

private:
    SealedStreamReader() = default;
    Result<bool> fillInput();  // false at the end of the frame's bytes
    Result<void> checkFrameStart();

    int fd_ = -1;
    std::string_view memory_;
    std::uint64_t frameEnd_ = 0;       // where the seal starts, or the file's size
    std::uint64_t offset_ = 0;         // read so far
    std::optional<std::string> seal_;  // its hex digest
    // The file's digest for the seal: beside the reading for a file, on this
    // thread for bytes in memory (small, where a thread costs more than it saves).
    std::optional<BackgroundSha256> fileHash_;
    std::optional<Sha256> memoryHash_;
    std::unique_ptr<ZSTD_DCtx, DecompressContextFree> context_;
    std::string inputBuffer_;
    ZSTD_inBuffer input_{nullptr, 0, 0};
    std::array<std::unique_ptr<char[]>, 2> pieces_;  // of kChunk, filled only as far as used
    std::size_t current_ = 1;
    std::size_t lengths_[2] = {0, 0};
    std::uint64_t handed_ = 0;
    bool frameDone_ = false;
    bool started_ = false;
    bool checksummed_ = false;
};

// A tar as this program writes its archives, for tests and the fuzz target.
std::string sealedArchiveOf(std::string_view tar);

}  // namespace internal::backup
