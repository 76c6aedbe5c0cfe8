// Whether this process sees the private /etc that with-private-hosts.sh makes,
// so a test that writes /etc/hosts can never reach the machine's own.
#pragma once

#include <optional>
#include <string>

namespace test_support {

// Why /etc here is not the private copy, or nothing when it is: VELUN_PRIVATE_ETC
// and VELUN_PRIVATE_HOSTS must be set, must not name the machine's own /etc, and
// /etc and /etc/hosts must be those very files (same device and inode).
// with-private-hosts.sh --check applies the same rule for shell scripts.
std::optional<std::string> privateEtcProblem();

}  // namespace test_support
