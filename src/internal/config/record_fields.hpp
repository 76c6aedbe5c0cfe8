// Config's five fields with their JSON keys, in the order the file lists
// them: the one table both the reader and the writer go by.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal/config/config.hpp"

namespace internal::config {

template <class Target>
struct KeyedField {
    std::string_view key;
    Target* target;
};

// Works on a Config (to fill it) and on a const Config (to write it out).
template <class Record>
auto recordFields(Record& config) {
    using Text = std::remove_reference_t<decltype((config.InstallDir))>;
    return std::array<KeyedField<Text>, 5>{{
        {"install_dir", &config.InstallDir},
        {"base_url", &config.BaseURL},
        {"ip_address", &config.IPAddress},
        {"version", &config.Version},
        {"docker_context", &config.DockerContext},
    }};
}

}  // namespace internal::config
