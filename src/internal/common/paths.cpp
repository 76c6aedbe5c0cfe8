// Lexical path normalisation on top of std::filesystem's.
#include "internal/common/paths.hpp"

#include <filesystem>

namespace internal::common {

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
    const auto lastSeparator = path.rfind('/');
    if (lastSeparator == std::string_view::npos) return ".";
    return cleanPath(path.substr(0, lastSeparator + 1));
}

}  // namespace internal::common
