// What the fuzz targets share: cutting the input into fields, a scratch
// directory for the targets that go through files, and the failed-invariant exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// Reads fields off the front of a fuzz input. A field is a length (one or two
// bytes, little-endian) and that many bytes, cut short where the input ends;
// whatever is left is the last field.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
    std::string shortField() { return field(takeLength(1)); }  // up to 255 bytes
    std::string longField() { return field(takeLength(2)); }   // up to 65535 bytes
    uint8_t byte() { return static_cast<uint8_t>(takeLength(1)); }
    std::string rest() { return field(rest_.size()); }

private:
    size_t takeLength(size_t bytes);
    std::string field(size_t length);
    std::string_view rest_;
};

// A private directory made once per process (in /dev/shm when there is one,
// so that the files' fsync costs nothing) and removed at exit.
const std::string& scratchDirectory();

// Replaces `path` with `content` (plainly: the targets' own set-up, not the code under test).
void writeFile(const std::string& path, std::string_view content);
std::string readFile(const std::string& path);

// An invariant that does not hold: prints what and why, then aborts, which
// libFuzzer reports as a crash and saves the input of.
[[noreturn]] void violated(std::string_view invariant, std::string_view detail = {});
inline void require(bool holds, std::string_view invariant, std::string_view detail = {}) {
    if (!holds) violated(invariant, detail);
}

// The text with every byte outside printable ASCII shown as \xNN, for messages.
std::string escaped(std::string_view text);

}  // namespace fuzz

// The entry every target defines, as libFuzzer calls it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
