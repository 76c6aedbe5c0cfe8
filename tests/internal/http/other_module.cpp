// Stand-ins for a download module left behind by another version of the
// program: one whose table is of another version, one with no entry at all.
#include "internal/http/module_abi.hpp"

#ifndef VELUN_TEST_WITHOUT_ENTRY
extern "C" __attribute__((visibility("default"))) const VelunDownloadModule* velun_download_module(void) {
    static constexpr VelunDownloadModule kTable{.abiVersion = kVelunDownloadModuleAbi + 1};
    return &kTable;
}
#else
extern "C" __attribute__((visibility("default"))) int velun_something_else(void) { return 0; }
#endif
