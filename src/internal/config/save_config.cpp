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
Result<std::string> serialise(const Config& config) {
    const auto fields = recordFields(config);
    for (const auto& field : fields)
        if (field.target->find('\0') != std::string::npos)
            return common::fail("field \"" + std::string(field.key) + "\" holds a NUL byte");
    std::string text = "{\n";
    for (size_t i = 0; i < fields.size(); ++i) {
        text += "  \"";
        text += fields[i].key;
        text += "\": ";
        appendJsonString(text, *fields[i].target);
        text += i + 1 < fields.size() ? ",\n" : "\n";
    }
    text += "}";
    return text;
}

}  // namespace

Result<void> SaveConfig(const std::string& workDir, const Config& config) {
    // A crash or a full disk mid-write must not leave a truncated record, which
    // would make the next start believe nothing is installed.
    auto text = serialise(config);
    if (!text) return common::failWrapped("failed to marshal config: ", text.error());
    auto path = common::systemPath(configFilePath(workDir));
    if (!path) return common::failWrapped("failed to write config: ", path.error());
    if (auto written = common::replaceFileContent(*path, *text); !written)
        return common::failWrapped("failed to write config: ", written.error());
    return {};
}

}  // namespace internal::config
