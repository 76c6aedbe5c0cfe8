// The archive's write-behind: every byte once and in order, whatever the
// pieces, and a failed write (a full disk) given back rather than lost.
#include "internal/backup/write_behind.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "internal/common/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace backup_tests {
namespace {

using internal::backup::WriteBehind;
using internal::common::UniqueFd;

TEST(WriteBehind, WritesEveryByteInOrder) {
    constexpr std::size_t kBuffer = 4096;
    std::string sent(20 * kBuffer + 123, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4093);
    for (const std::size_t piece : {std::size_t{1000}, kBuffer, 3 * kBuffer + 1}) {
        test_support::TempDir dir;
        UniqueFd file(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
        {
            // The disk started and waited for on the way changes nothing of what is written.
            WriteBehind behind(file.get(), kBuffer, 2, 2 * kBuffer, 8 * kBuffer);
            for (std::size_t at = 0; at < sent.size(); at += piece)
                ASSERT_EQ(behind.write(std::string_view(sent).substr(at, piece)), 0);
            ASSERT_EQ(behind.finish(), 0);
        }
        EXPECT_EQ(test_support::readFile(dir / "out"), sent) << "pieces of " << piece;
    }
}

TEST(WriteBehind, AFullDiskIsGivenBack) {
    UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!full) GTEST_SKIP() << "no /dev/full here";
    WriteBehind behind(full.get(), 4096, 2, 0);
    const std::string block(4096, 'x');
    int failure = 0;
    // The failure shows in a later write or at the end, never not at all.
    for (int i = 0; i < 8 && failure == 0; ++i) failure = behind.write(block);
    if (failure == 0) failure = behind.finish();
    EXPECT_EQ(failure, ENOSPC);
    EXPECT_EQ(behind.finish(), ENOSPC);
}

// The kernel reports a failed write-back to a descriptor once: a wait for the
// disk on the way that failed must fail the end too, or the fsync before the
// rename would pass on data that never reached the disk. The null device
// cannot be synced at all, which stands in for that failure.
TEST(WriteBehind, AFailedWaitForTheDiskIsGivenBack) {
    UniqueFd sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(sink);
    WriteBehind behind(sink.get(), 4096, 2, 4096, 4096);
    const std::string block(4096, 'x');
    for (int i = 0; i < 8; ++i) behind.write(block);
    EXPECT_EQ(behind.finish(), EINVAL);
}

}  // namespace
}  // namespace backup_tests
