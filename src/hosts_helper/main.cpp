// velun-hosts-helper: run as root through pkexec to write or take out the
// VELUN block of /etc/hosts for a user who may not write it. It trusts nothing
// its caller controls: the environment is dropped before anything else runs,
// new files get the usual 0644 whatever the caller's umask, and it works from
// the root directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "hosts_helper/helper_command.hpp"

int main(int argc, char** argv) {
    ::clearenv();
    ::umask(022);
    if (::chdir("/") != 0) {
        std::cerr << "velun-hosts-helper: cannot change to /\n";
        return hosts_helper::kFailed;
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return hosts_helper::runHelperCommand(arguments, std::cerr);
}
