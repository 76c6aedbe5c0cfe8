// The writer the kill loops kill: it rewrites a hosts file or the record over
// and over, and checks afterwards that what a kill left is one whole version.
//
//   fault_writer hosts FILE            alternates two hosts blocks and none, forever
//   fault_writer check-hosts FILE ORIGINAL
//                                      FILE is ORIGINAL with one of those versions applied
//   fault_writer record DIR            alternates two records in DIR, forever
//   fault_writer check-record DIR      DIR's record is one of the two, with the writer's own mode
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <string>

#include "internal/config/config.hpp"
#include "internal/hosts/hosts.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using internal::config::Config;

struct Block {
    const char* domain;
    const char* address;
};
// Blocks of different lengths, so a torn write cannot pass for a whole one.
constexpr std::array<Block, 2> kBlocks{
    {{"velun.test", "10.0.0.1"}, {"a-much-longer-domain.velun.test", "2001:db8::1"}}};

const std::array<Config, 2> kRecords{{
    {"/srv/velun/ZiruRuvez", "velun.test", "10.0.0.1", "1.4", "native"},
    {"/srv/a/much/longer/path/VELUN/ZiruRuvez", "a-much-longer-domain.velun.test", "2001:db8::1", "latest",
     "wsl:Ubuntu-22.04"},
}};

int writeHostsForever(const std::string& file) {
    for (;;) {
        for (const Block& block : kBlocks)
            if (!internal::hosts::detail::updateHostsFile(file, block.domain, block.address, false)) return 1;
        if (!internal::hosts::detail::removeVelunHostsFile(file, false)) return 1;
    }
}

int checkHosts(const std::string& file, const std::string& original) {
    const std::string found = test_support::readFile(file);
    const std::string base = test_support::readFile(original);
    if (found == base) return 0;
    test_support::TempDir scratch;
    const fs::path model = scratch / "hosts";
    for (const Block& block : kBlocks) {
        test_support::writeFile(model, base);
        if (!internal::hosts::detail::updateHostsFile(model.string(), block.domain, block.address, false))
            return 2;
        if (test_support::readFile(model) == found) return 0;
    }
    std::cerr << "torn hosts file (" << found.size() << " bytes):\n" << found << "\n";
    return 1;
}

int writeRecordsForever(const std::string& dir) {
    for (;;)
        for (const Config& record : kRecords)
            if (!internal::config::SaveConfig(dir, record)) return 1;
}

int checkRecord(const std::string& dir) {
    auto loaded = internal::config::LoadConfig(dir);
    if (!loaded) {
        std::cerr << "record unreadable: " << loaded.error().message() << "\n";
        return 1;
    }
    if (*loaded != kRecords[0] && *loaded != kRecords[1]) {
        std::cerr << "record is neither version: " << loaded->InstallDir << "\n";
        return 1;
    }
    // The record is always written as the writer's own file: 0644 less the umask.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    if (const unsigned mode = test_support::modeOf(internal::config::configFilePath(dir));
        mode != (0644 & ~umask)) {
        std::cerr << "record mode is " << std::oct << mode << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hosts" && argc == 3) return writeHostsForever(argv[2]);
    if (mode == "check-hosts" && argc == 4) return checkHosts(argv[2], argv[3]);
    if (mode == "record" && argc == 3) return writeRecordsForever(argv[2]);
    if (mode == "check-record" && argc == 3) return checkRecord(argv[2]);
    std::cerr
        << "usage: fault_writer hosts FILE | check-hosts FILE ORIGINAL | record DIR | check-record DIR\n";
    return 2;
}
