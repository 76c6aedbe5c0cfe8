// The fuzz targets' shared set-up: input fields, scratch files, failure report.
#include "fuzz/fuzz_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fuzz {

// Reads little-endian: bytes 34 12 (hex) give 0x1234. If the input runs out, the missing high
// bytes count as zero, so 34 alone gives 0x34. The shift needs bytes to be at most sizeof(size_t).
size_t FuzzInput::takeLength(size_t bytes) {
    size_t length = 0;
    for (size_t i = 0; i < bytes && !rest_.empty(); ++i) {
        length |= static_cast<size_t>(static_cast<uint8_t>(rest_.front())) << (8 * i);
        rest_.remove_prefix(1);
    }
    return length;
}

// A length beyond the remaining input is cut to what is left, so the result may be short or empty.
std::string FuzzInput::field(size_t length) {
    length = std::min(length, rest_.size());
    std::string taken(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return taken;
}

namespace {

struct ScratchDirectory {
    std::string path;
    ScratchDirectory() {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/velun-fuzz.XXXXXX";
        // mkdtemp fills in the X's in place, so pattern holds the real name only after this call.
        if (::mkdtemp(pattern.data()) == nullptr) violated("the scratch directory can be made", pattern);
        path = pattern;
    }
    ~ScratchDirectory() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& scratchDirectory() {
    // Made on the first call and shared until normal exit; the abort in violated() skips its
    // destructor and leaves the directory behind.
    static const ScratchDirectory directory;
    return directory.path;
}

void writeFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing brings out buffered write errors here; a failed open shows up here too.
    if (!out.flush()) violated("the target's own set-up can write", path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) violated("the target's own set-up can read", path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void violated(std::string_view invariant, std::string_view detail) {
    // A string_view need not end in a null, hence the explicit length.
    std::fprintf(stderr, "\nINVARIANT VIOLATED: %.*s\n", static_cast<int>(invariant.size()),
                 invariant.data());
    if (!detail.empty()) std::fprintf(stderr, "  %s\n", escaped(detail).c_str());
    std::fflush(stderr);
    std::abort();
}

// Backslash is escaped too, as \x5C, so literal text \x0A cannot be mistaken for an escaped
// newline.
std::string escaped(std::string_view text) {
    std::ostringstream out;
    // Unsigned, so byte 0xFF prints as FF and not as a sign-extended negative int.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out << static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out << hex;
        }
    }
    return out.str();
}

}  // namespace fuzz
