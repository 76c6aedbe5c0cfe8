// Text fields of Docker's JSON output.
#include "internal/docker/json_fields.hpp"

namespace internal::docker {

common::Result<std::string> textField(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::string();
    if (!found->is_string()) return common::fail(std::string("the field \"") + key + "\" is not a text");
    return found->get<std::string>();
}

std::string excerpt(std::string_view line) {
    constexpr std::size_t kShown = 60;
    std::string shown(line.substr(0, kShown));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return line.size() > kShown ? shown + "..." : shown;
}

}  // namespace internal::docker
