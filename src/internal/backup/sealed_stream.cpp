// One checksummed zstd frame and the seal after it, written and read back with
// every byte of the file accounted for.
#include "internal/backup/sealed_stream.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "internal/backup/archive_parts.hpp"

namespace internal::backup {
namespace {

using common::Error;
using common::fail;

constexpr std::uint32_t kZstdMagic = 0xFD2FB528;
// One of the sixteen magic numbers zstd skips over.
constexpr std::uint32_t kSealMagic = 0x184D2A5E;
constexpr std::uint32_t kSealPayloadBytes = kSealBytes - 8;
// The level libarchive's zstd filter used: the archive's speed stays what it was.
constexpr int kCompressionLevel = 3;
// 16 MiB: several times what the writer's frames ask, and a bound on what a
// hostile frame makes the reader hold.
constexpr int kMaxWindowLog = 24;
// The tar's end is two zero blocks; tar programs pad their last record to 10 KiB.
constexpr std::uint64_t kMaxZeroTail = 64 * 1024;
constexpr const char* kNotAnArchive = "it is no backup archive (no zstd-compressed tar)";

void putLittleEndian(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t littleEndianAt(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

bool isLowerHex(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool allZero(std::string_view bytes) {
    return std::ranges::all_of(bytes, [](char c) { return c == 0; });
}

Result<std::size_t> readAt(int fd, char* into, std::size_t length, std::uint64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(fd, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(Error::fromErrno("read the archive", errno));
        return static_cast<std::size_t>(got);
    }
}

}  // namespace

SealedStreamWriter::SealedStreamWriter(Sink sink) : sink_(std::move(sink)) {}

int SealedStreamWriter::open() {
    context_.reset(ZSTD_createCCtx());
    if (!context_) return ENOMEM;
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_compressionLevel, kCompressionLevel)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_checksumFlag, 1)))
        return ENOMEM;
    out_.resize(kChunk);
    return 0;
}

int SealedStreamWriter::hand(std::string_view bytes) {
    if (bytes.empty()) return 0;
    seal_.update(bytes);
    return sink_(bytes);
}

int SealedStreamWriter::compress(std::string_view tar, ZSTD_EndDirective mode) {
    ZSTD_inBuffer input{tar.data(), tar.size(), 0};
    for (;;) {
        ZSTD_outBuffer output{out_.data(), out_.size(), 0};
        const std::size_t left = ZSTD_compressStream2(context_.get(), &output, &input, mode);
        if (ZSTD_isError(left)) {
            failure_ = ZSTD_getErrorName(left);
            return EIO;
        }
        if (const int errnum = hand(std::string_view(out_.data(), output.pos)); errnum != 0) return errnum;
        const bool done = mode == ZSTD_e_end ? left == 0 : input.pos == input.size;
        if (done) return 0;
    }
}

int SealedStreamWriter::write(std::string_view tar) { return compress(tar, ZSTD_e_continue); }

int SealedStreamWriter::finish() {
    if (const int errnum = compress({}, ZSTD_e_end); errnum != 0) return errnum;
    auto digest = seal_.hex();
    if (!digest) {
        failure_ = digest.error().message();
        return EIO;
    }
    std::string seal;
    putLittleEndian(seal, kSealMagic);
    putLittleEndian(seal, kSealPayloadBytes);
    seal.append(kSealTag);
    seal.append(*digest);
    return sink_(seal);
}

Result<std::unique_ptr<SealedStreamReader>> SealedStreamReader::open(int fd, std::string_view bytes,
                                                                     bool checkSeal) {
    std::unique_ptr<SealedStreamReader> reader(new SealedStreamReader());
    reader->fd_ = fd;
    reader->memory_ = bytes;
    std::uint64_t size = bytes.size();
    if (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) return fail(Error::fromErrno("read the archive", errno));
        size = static_cast<std::uint64_t>(info.st_size);
    }
    reader->frameEnd_ = size;
    if (size >= kSealBytes) {
        std::string tail(kSealBytes, '\0');
        if (fd >= 0) {
            auto got = readAt(fd, tail.data(), tail.size(), size - kSealBytes);
            if (!got) return std::unexpected(got.error());
            if (*got != tail.size()) return fail("it is cut short");
        } else {
            tail = std::string(bytes.substr(size - kSealBytes));
        }
        const std::string_view text = std::string_view(tail).substr(8);
        if (littleEndianAt(tail, 0) == kSealMagic && littleEndianAt(tail, 4) == kSealPayloadBytes &&
            text.starts_with(kSealTag) && isLowerHex(text.substr(kSealTag.size()))) {
            reader->seal_ = std::string(text.substr(kSealTag.size()));
            reader->frameEnd_ = size - kSealBytes;
        }
    }
    if (checkSeal && reader->seal_) {
        if (fd >= 0)
            reader->fileHash_.emplace();
        else
            reader->memoryHash_.emplace();
    }
    reader->context_.reset(ZSTD_createDCtx());
    if (!reader->context_ ||
        ZSTD_isError(ZSTD_DCtx_setParameter(reader->context_.get(), ZSTD_d_windowLogMax, kMaxWindowLog)))
        return fail("could not start reading the archive");
    for (auto& piece : reader->pieces_) piece = std::make_unique_for_overwrite<char[]>(kChunk);
    return reader;
}

Result<bool> SealedStreamReader::fillInput() {
    if (input_.pos < input_.size) return true;
    if (offset_ >= frameEnd_) return false;
    std::string_view got;
    if (fd_ >= 0) {
        inputBuffer_.resize(kChunk);
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, frameEnd_ - offset_));
        auto read = readAt(fd_, inputBuffer_.data(), length, offset_);
        if (!read) return std::unexpected(read.error());
        if (*read == 0) return fail("it is cut short");
        got = std::string_view(inputBuffer_.data(), *read);
    } else {
        got =
            memory_.substr(static_cast<std::size_t>(offset_), static_cast<std::size_t>(frameEnd_ - offset_));
    }
    if (fileHash_) fileHash_->update(got);
    if (memoryHash_) memoryHash_->update(got);
    offset_ += got.size();
    input_ = {got.data(), got.size(), 0};
    if (!started_) {
        if (auto checked = checkFrameStart(); !checked) return std::unexpected(checked.error());
    }
    return true;
}

Result<void> SealedStreamReader::checkFrameStart() {
    started_ = true;
    const std::string_view first(static_cast<const char*>(input_.src), input_.size);
    if (first.size() < 5 || littleEndianAt(first, 0) != kZstdMagic) return fail(kNotAnArchive);
    checksummed_ = (static_cast<unsigned char>(first[4]) & 0x04) != 0;
    return {};
}

Result<std::string_view> SealedStreamReader::next() {
    if (frameDone_) return std::string_view();
    current_ ^= 1;
    char* piece = pieces_[current_].get();
    ZSTD_outBuffer output{piece, kChunk, 0};
    while (output.pos < output.size && !frameDone_) {
        auto more = fillInput();
        if (!more) return std::unexpected(more.error());
        const std::size_t outBefore = output.pos, inBefore = input_.pos;
        const std::size_t hint = ZSTD_decompressStream(context_.get(), &output, &input_);
        if (ZSTD_isError(hint))
            return fail(std::string("its zstd frame is damaged: ") + ZSTD_getErrorName(hint));
        frameDone_ = hint == 0;
        if (!*more && !started_) return fail(kNotAnArchive);
        if (!*more && output.pos == outBefore && input_.pos == inBefore && !frameDone_)
            return fail("its zstd frame is cut short");
    }
    lengths_[current_] = output.pos;
    handed_ += output.pos;
    return std::string_view(piece, output.pos);
}

Result<void> SealedStreamReader::finish(std::uint64_t used) {
    const std::size_t last = current_, before = current_ ^ 1;
    if (used > handed_ || handed_ - used > lengths_[last] + lengths_[before])
        return fail("could not find the end of the archive's tar");
    std::uint64_t unused = handed_ - used;
    std::uint64_t zeros = unused;
    // The bytes handed over but not read as tar: the end of the last piece, and perhaps of the one before.
    const std::size_t inLast = static_cast<std::size_t>(std::min<std::uint64_t>(unused, lengths_[last]));
    const std::size_t inBefore = static_cast<std::size_t>(unused - inLast);
    if (!allZero(std::string_view(pieces_[last].get() + lengths_[last] - inLast, inLast)) ||
        !allZero(std::string_view(pieces_[before].get() + lengths_[before] - inBefore, inBefore)))
        return fail("the archive holds something after its end");
    for (;;) {
        auto piece = next();
        if (!piece) return common::failWrapped("the archive is damaged: ", piece.error());
        if (piece->empty()) break;
        zeros += piece->size();
        if (!allZero(*piece) || zeros > kMaxZeroTail)
            return fail("the archive holds something after its end");
    }
    if (input_.pos < input_.size || offset_ < frameEnd_) return fail("the archive holds bytes after its end");
    if (fileHash_ || memoryHash_) {
        auto digest = fileHash_ ? fileHash_->hex() : memoryHash_->hex();
        if (!digest) return std::unexpected(digest.error());
        if (*digest != *seal_) return fail("the archive is damaged: its bytes do not match its seal");
    }
    return {};
}

std::string sealedArchiveOf(std::string_view tar) {
    std::string bytes;
    SealedStreamWriter writer([&](std::string_view piece) {
        bytes.append(piece);
        return 0;
    });
    if (writer.open() != 0 || writer.write(tar) != 0 || writer.finish() != 0) return {};
    return bytes;
}

}  // namespace internal::backup
