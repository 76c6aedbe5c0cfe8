// A stand-alone fake GitHub for the end-to-end road: serves the files of one
// folder as the deployment directory, and serves them afresh after SIGHUP so a
// test can publish a "new release" between an install and an update.
//
//   velun-fake-github FOLDER [DELAY_MS]
//       prints the three VELUN_GITHUB_* assignments, one a line, then serves
//       until SIGTERM or SIGINT; each file is answered DELAY_MS late (default 0)
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/github_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::FakeGitHub;
using test_support::FakeResponse;
using test_support::ListingEntry;

void publishFolder(FakeGitHub& github, const fs::path& folder, std::chrono::milliseconds delay) {
    std::vector<ListingEntry> listing;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            listing.push_back({name, "dir"});
            continue;
        }
        listing.push_back({name});
        FakeResponse response = FakeResponse::text(test_support::readFile(entry.path()));
        response.delay = delay;
        github.setFile(name, response);
    }
    std::sort(listing.begin(), listing.end(),
              [](const ListingEntry& a, const ListingEntry& b) { return a.name < b.name; });
    github.setListing(std::move(listing));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || !fs::is_directory(argv[1])) {
        std::cerr << "usage: velun-fake-github FOLDER [DELAY_MS]\n";
        return 2;
    }
    const std::chrono::milliseconds delay(argc == 3 ? std::stoi(argv[2]) : 0);
    // Blocked before the server threads exist, so only sigwait below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    FakeGitHub github;
    publishFolder(github, argv[1], delay);
    std::cout << "VELUN_GITHUB_API_URL=" << github.apiUrl() << '\n'
              << "VELUN_GITHUB_RAW_HOST=" << github.rawHost() << '\n'
              << "VELUN_GITHUB_MEDIA_HOST=" << github.mediaHost() << std::endl;

    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) return 1;
        if (received != SIGHUP) return 0;
        publishFolder(github, argv[1], delay);
        std::cout << "republished " << argv[1] << std::endl;
    }
}
