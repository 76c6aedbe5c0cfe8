// Resolving an operation's Docker context from the record it loaded.
#include "workflows/docker_context.hpp"

#include "internal/docker/environment.hpp"

namespace workflows {

internal::docker::ResolvedContext useRecordedDockerContext(const internal::config::Config& record) {
    if (!record.DockerContext.empty()) internal::docker::setDockerContextVariable(record.DockerContext);
    return {.name = internal::docker::dockerContextVariable()};
}

}  // namespace workflows
