// The read-ahead of `docker cp`'s stream: every byte once and in order, in whole
// buffers but for the last; a failed read as an error after what came before;
// and an end on request while the writer neither writes nor closes.
#include "internal/process/read_ahead.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "internal/common/unique_fd.hpp"

namespace process_tests {
namespace {

using internal::common::UniqueFd;
using internal::process::ReadAhead;

struct Pipe {
    UniqueFd read, write;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read = UniqueFd(ends[0]);
            write = UniqueFd(ends[1]);
        }
    }
};

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 251);
    return bytes;
}

TEST(ReadAhead, GivesEveryByteInOrderInWholeBuffers) {
    constexpr std::size_t kBuffer = 4096;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBuffer, 3 * kBuffer + 17, 40 * kBuffer}) {
        Pipe pipe;
        const std::string sent = pattern(size);
        // Written in odd pieces from another thread, so reads come back short.
        std::thread writer([&] {
            for (std::size_t at = 0; at < sent.size(); at += 1000)
                ASSERT_GT(::write(pipe.write.get(), sent.data() + at,
                                  std::min<std::size_t>(1000, sent.size() - at)),
                          0);
            pipe.write.reset();
        });
        ReadAhead reader(pipe.read.get(), kBuffer, 3);
        std::string received;
        for (;;) {
            auto piece = reader.next("the writer");
            ASSERT_TRUE(piece.has_value()) << piece.error().message();
            if (piece->empty()) break;
            if (received.size() + piece->size() < sent.size()) {
                EXPECT_EQ(piece->size(), kBuffer);
            }
            received.append(*piece);
        }
        writer.join();
        EXPECT_EQ(received, sent) << "size " << size;
        auto after = reader.next("the writer");
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(after->empty());
    }
}

TEST(ReadAhead, AFailedReadIsAnErrorNamingTheSource) {
    // A directory opens, but reading it fails.
    UniqueFd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ReadAhead reader(directory.get(), 4096, 2);
    auto piece = reader.next("docker");
    ASSERT_FALSE(piece.has_value());
    EXPECT_NE(piece.error().message().find("read from docker"), std::string::npos) << piece.error().message();
}

TEST(ReadAhead, StopsWhileTheWriterIsSilent) {
    Pipe pipe;
    ASSERT_EQ(::write(pipe.write.get(), "abc", 3), 3);
    ReadAhead reader(pipe.read.get(), 4096, 2);
    // The thread now waits for the rest of its first buffer, which never comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    reader.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    auto piece = reader.next("docker");
    ASSERT_TRUE(piece.has_value());
    EXPECT_TRUE(piece->empty());
}

}  // namespace
}  // namespace process_tests
