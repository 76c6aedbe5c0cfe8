// The helper's two operations on /etc/hosts and the argument shapes that name
// them; everything else is refused before the file is touched.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace hosts_helper {

// Exit statuses, kept clear of pkexec's own 126 and 127.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;   // the hosts file could not be read or written
inline constexpr int kRefused = 2;  // wrong arguments or a value the block may not hold

// Runs `update BASE_DOMAIN IP_ADDRESS` or `remove` (the words after the
// program's name) against /etc/hosts and writes one line saying what happened
// on `report`; gives the exit status.
int runHelperCommand(const std::vector<std::string>& arguments, std::ostream& report);

}  // namespace hosts_helper
