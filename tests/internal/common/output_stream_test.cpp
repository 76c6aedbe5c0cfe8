// The output stream: what listeners and our standard output receive, in order.
#include "internal/common/output_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace internal::common {
namespace {

using Pieces = std::vector<std::pair<Channel, std::string>>;

// Records what the output stream hands to its listeners and compares it with what reaches the
// captured standard output. The recorder copies each text, because a string_view need not outlive
// the call, and writes into the caller's vector, which must therefore be declared before the
// listener. A listener receives output only while its ScopedOutputListener is in scope, so the
// inner blocks decide who hears what.
OutputListener recorder(Pieces& pieces) {
    return [&pieces](Channel channel, std::string_view text) {
        pieces.emplace_back(channel, std::string(text));
    };
}

TEST(OutputStream, ListenersGetLinesWithTheirLineFeedsAndTheStandardOutputTheSameBytes) {
    Pieces pieces;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        ScopedOutputListener listener(recorder(pieces));
        // One call gives four pieces: three ending in a line feed, the second being just that, and
        // "chunk", which is delivered at once and not held back for a line end.
        writeOutput(Channel::Out, "→ one\n\n→ two\nchunk");
        writeOutput(Channel::Err, "from stderr\n");
        // An empty text adds no piece, so five are expected in all.
        writeOutput(Channel::Out, "");
    }
    writeOutput(Channel::Out, "after\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "from stderr\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "→ one\n\n→ two\nchunkafter\n");
    EXPECT_EQ(pieces, (Pieces{{Channel::Out, "→ one\n"},
                              {Channel::Out, "\n"},
                              {Channel::Out, "→ two\n"},
                              {Channel::Out, "chunk"},
                              {Channel::Err, "from stderr\n"}}));
}

TEST(OutputStream, AListenerInPlaceOfTheStandardOneSilencesOurOutputUntilItGoes) {
    Pieces pieces;
    testing::internal::CaptureStdout();
    {
        ScopedOutputListener outer(recorder(pieces), ScopedOutputListener::Standard::Replace);
        {
            // Replacing the standard output does not cut off the outer listener, which gets both
            // hidden lines. When this one goes, the outer one must still keep the output silent.
            ScopedOutputListener inner([](Channel, std::string_view) {},
                                       ScopedOutputListener::Standard::Replace);
            printOutput("hidden 1\n");
        }
        printOutput("hidden 2\n");
    }
    printOutput("shown\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
    EXPECT_EQ(pieces.size(), 2u);
}

TEST(OutputStream, LinesFromManyThreadsArriveWholeAndEachThreadsInItsOrder) {
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    Pieces pieces;
    // The vector has no lock of its own, so this relies on the stream calling the listener for one
    // line at a time.
    ScopedOutputListener listener(recorder(pieces), ScopedOutputListener::Standard::Replace);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                printOutput("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
        });
    for (auto& writer : writers) writer.join();

    ASSERT_EQ(pieces.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const auto& [channel, text] : pieces) {
        // "thread " is seven characters long, so index 7 is the thread's digit; this holds for up
        // to ten threads. next[t] is the line number due from that thread, whatever the others put
        // in between.
        const int t = text[7] - '0';
        ASSERT_EQ(text, "thread " + std::to_string(t) + " line " + std::to_string(next[t]) + "\n");
        ++next[t];
    }
}

}  // namespace
}  // namespace internal::common
