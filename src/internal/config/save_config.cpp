// Writing the installation record: the exact file format and its safe replacement.
#include <string>

#include "internal/common/atomic_file.hpp"
#include "internal/common/paths.hpp"
#include "internal/config/config.hpp"
#include "internal/config/json_string.hpp"
#include "internal/config/record_fields.hpp"

namespace internal::config {
namespace {

// The reader refuses a text holding NUL, so such a record is never written.
Result<void> refuseNul(const Config& config) {
    for (const auto& field : recordFields(config))
        if (field.target->find('\0') != std::string::npos)
            return common::fail("field \"" + std::string(field.key) + "\" holds a NUL byte");
    return {};
}

}  // namespace

Result<void> SaveConfig(const std::string& workDir, const Config& config) {
    // A crash or a full disk mid-write must not leave a truncated record, which
    // would make the next start believe nothing is installed.
    if (auto clean = refuseNul(config); !clean)
        return common::failWrapped("failed to marshal config: ", clean.error());
    auto path = common::systemPath(configFilePath(workDir));
    if (!path) return common::failWrapped("failed to write config: ", path.error());
    if (auto written = common::replaceWithOwnFile(*path, jsonObjectText(recordFields(config))); !written)
        return common::failWrapped("failed to write config: ", written.error());
    return {};
}

}  // namespace internal::config
