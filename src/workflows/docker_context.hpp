// The Docker context of an operation on a loaded record: resolved once as the
// operation begins, then passed down to every container operation it makes.
#pragma once

#include "internal/config/config.hpp"
#include "internal/docker/context.hpp"

namespace workflows {

// A record that names a context puts it into VELUN_DOCKER_CONTEXT, so that it
// reaches every child started afterwards; an empty one leaves the variable as
// it was. The context is then the variable's value ("" when it is unset: the
// local engine, as the loaded record says); the record is not read again.
internal::docker::ResolvedContext useRecordedDockerContext(const internal::config::Config& record);

}  // namespace workflows
