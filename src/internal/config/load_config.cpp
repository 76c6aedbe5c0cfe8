// Reading the installation record, whole or just its Docker context.
#include <array>

#include "internal/common/paths.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/config/config.hpp"
#include "internal/config/reading_rules.hpp"

namespace internal::config {

// Both ways of reading the record's JSON end in readStringFields, which stores nothing unless it
// accepts the whole text. LoadConfig builds the path, reads the file through readConfigText and
// fills a fresh Config, so a failure gives an error and no half-filled record. parseDockerContext
// touches no file and works on text its caller already holds.
Result<Config> LoadConfig(const std::string& workDir) {
    auto path = common::systemPath(configFilePath(workDir));
    if (!path) return common::failWrapped("failed to read config: ", path.error());
    auto text = readConfigText(*path);
    if (!text) return common::failWrapped("failed to read config: ", text.error());

    Config config;
    if (auto read = readStringFields(*text, recordFields(config)); !read)
        return common::failWrapped("failed to unmarshal config: ", read.error());
    return config;
}

Result<std::string> readConfigText(const std::string& path) {
    auto checked = common::systemPath(path);
    if (!checked) return std::unexpected(checked.error());
    return common::readRegularFile(*checked, kConfigMaxBytes);
}

std::string configFilePath(const std::string& workDir) { return common::joinPath(workDir, kConfigFileName); }

Result<std::string> parseDockerContext(std::string_view jsonText) {
    std::string dockerContext;
    // With one field in the table the record's other keys are ignored, so a wrong type under
    // "version" does not fail this read.
    const std::array<StringField, 1> fields{{{"docker_context", &dockerContext}}};
    if (auto read = readStringFields(jsonText, fields); !read) return std::unexpected(read.error());
    return dockerContext;
}

}  // namespace internal::config
