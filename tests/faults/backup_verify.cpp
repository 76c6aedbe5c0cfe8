// Checks one backup archive as a restore would before it changes anything:
// exit status 0 when it is sound, 1 with the reason when it is not.
#include <iostream>

#include "internal/backup/backup.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: backup_verify ARCHIVE\n";
        return 2;
    }
    auto checked = internal::backup::verifyArchive(argv[1]);
    if (checked) return 0;
    std::cerr << checked.error().message() << "\n";
    return 1;
}
