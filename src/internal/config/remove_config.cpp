// Deleting the installation record: the last step of a removal.
#include <unistd.h>

#include <cerrno>

#include "internal/common/paths.hpp"
#include "internal/config/config.hpp"

namespace internal::config {

Result<void> RemoveConfig(const std::string& workDir) {
    auto path = common::systemPath(configFilePath(workDir));
    if (!path) return common::failWrapped("failed to remove config: ", path.error());
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
        return common::failWrapped("failed to remove config: ",
                                   common::Error::fromErrno("remove " + *path, errno));
    return {};
}

}  // namespace internal::config
