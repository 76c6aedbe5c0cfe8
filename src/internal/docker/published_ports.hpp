// The host ports an installation's Compose file publishes, as Compose itself
// resolves them, so that a start can say which are taken before it begins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"

namespace internal::docker {

// The TCP host ports in the output of `docker compose config --format json`
// (each service's "ports", "published" a number or a range such as "8000-8001"),
// each once, in the order they come; entries that publish nothing or are not
// TCP are left out.
std::vector<int> parsePublishedPorts(std::string_view composeConfig);

// Asks the local Compose for the installation directory's resolved file,
// within a few seconds.
common::Result<std::vector<int>> PublishedHostPorts(const std::string& installDir);

}  // namespace internal::docker
