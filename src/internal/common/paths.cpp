// Lexical path normalisation on top of std::filesystem's, and the NUL check.
#include "internal/common/paths.hpp"

#include <filesystem>

#include "internal/common/printable.hpp"

namespace internal::common {

Result<std::string> systemPath(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return fail("invalid path \"" + printable(text) + "\": it holds a NUL byte");
    return std::string(text);
}

std::string cleanPath(std::string_view path) {
    std::string cleaned = std::filesystem::path(path).lexically_normal().string();
    // lexically_normal keeps a trailing separator ("a/b/") and a leading "//".
    while (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
    return cleaned.empty() ? "." : cleaned;
}

std::string joinPath(std::string_view directory, std::string_view name) {
    if (directory.empty()) return cleanPath(name);
    std::string joined(directory);
    joined += '/';
    joined += name;
    return cleanPath(joined);
}

std::string parentDirectory(std::string_view path) {
    // Cleaned first: "/w/ZiruRuvez/" and "/w/ZiruRuvez/." name the same
    // directory as "/w/ZiruRuvez", so their last element is "ZiruRuvez" too.
    const std::string cleaned = cleanPath(path);
    const auto lastSeparator = cleaned.rfind('/');
    if (lastSeparator == std::string::npos) return ".";
    return cleanPath(std::string_view(cleaned).substr(0, lastSeparator + 1));
}

std::string baseName(std::string_view path) {
    const std::string cleaned = cleanPath(path);
    const auto lastSeparator = cleaned.rfind('/');
    if (lastSeparator == std::string::npos || cleaned == "/") return cleaned;
    return cleaned.substr(lastSeparator + 1);
}

}  // namespace internal::common
