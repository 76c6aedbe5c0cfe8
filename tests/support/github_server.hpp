// An in-process stand-in for GitHub: the contents API listing of the deployment
// folder, the raw-content host its download addresses point at, and the media host.
//
// Usage:
//   test_support::FakeGitHub github;              // serves a small, valid deployment
//   auto env = github.pointEnvironmentHere();     // VELUN_GITHUB_* -> this fake, until `env` dies
//   github.setFile("velun.env", FakeResponse::withStatus(404, "404: Not Found"));
//   github.setListing({{"COMPOSE.YAML"}, {"docs", "dir"}});
//   ... run the code under test ...
//   EXPECT_EQ(github.requestsTo(FakeGitHub::Host::raw).size(), 1u);
//
// Three servers on 127.0.0.1, each on an ephemeral port with its own thread:
// the API (apiUrl(), answering FakeGitHub::kListingPath), the raw host and the
// media host. The raw and the media host also answer as an HTTP proxy would (a
// request line with the whole address), so a test can set http_proxy to them.
// Files live under the same path on the raw and the media host, so
// replacing rawHost() by mediaHost() in an address reaches the media copy.
// Constructing one sets SIGPIPE to be ignored for the whole test process.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

// What one address answers.
struct FakeResponse {
    int status = 200;
    std::string body;
    // Non-empty: answer with a redirect (302 unless `status` is another 3xx) to this address.
    std::string redirectTo;
    // Announce more bytes than `body` holds, send the body, then drop the connection.
    bool breakOff = false;
    // Wait this long before answering, so a test can act while a transfer is under way.
    std::chrono::milliseconds delay{0};

    static FakeResponse text(std::string body) { return {200, std::move(body), {}, false}; }
    static FakeResponse withStatus(int status, std::string body = {}) {
        return {status, std::move(body), {}, false};
    }
    static FakeResponse redirect(std::string location) { return {302, {}, std::move(location), false}; }
    static FakeResponse broken(std::string partialBody) { return {200, std::move(partialBody), {}, true}; }
};

// One element of the listing. Everything else GitHub sends with it is derived.
struct ListingEntry {
    std::string name;
    // "file", "dir", "symlink" or "submodule".
    std::string type = "file";
    // Unset: the raw host's address of the file (null for anything but a file).
    std::optional<std::string> downloadUrl = std::nullopt;
};

// Sets VELUN_GITHUB_API_URL, VELUN_GITHUB_RAW_HOST and VELUN_GITHUB_MEDIA_HOST
// (and, when a proxy variable is set, adds 127.0.0.1 to no_proxy) and puts the
// previous values back when destroyed.
class GitHubEnvironment {
public:
    GitHubEnvironment(std::string apiUrl, std::string rawHost, std::string mediaHost);
    ~GitHubEnvironment();
    GitHubEnvironment(GitHubEnvironment&&) noexcept;
    GitHubEnvironment(const GitHubEnvironment&) = delete;
    GitHubEnvironment& operator=(const GitHubEnvironment&) = delete;
    GitHubEnvironment& operator=(GitHubEnvironment&&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class FakeGitHub {
public:
    enum class Host { api, raw, media };

    struct Request {
        Host host;
        std::string path;
        std::string userAgent;  // "" when the header was absent
        int headerCount;        // how many times User-Agent was sent
    };

    static constexpr std::string_view kListingPath =
        "/repos/Quendal/VELUN/contents/Docker-Deployment/ZiruRuvez";
    // Folder of the deployment files on the raw and the media host.
    static constexpr std::string_view kFilesPath = "/Quendal/VELUN/main/Docker-Deployment/ZiruRuvez/";

    // Starts the servers with the default deployment: compose.yaml, .env and
    // velun.env (all valid), README.md and a "config" directory.
    FakeGitHub();
    ~FakeGitHub();
    FakeGitHub(const FakeGitHub&) = delete;
    FakeGitHub& operator=(const FakeGitHub&) = delete;

    // "http://127.0.0.1:<port>" of the API server.
    std::string apiUrl() const;
    // "127.0.0.1:<port>" of the raw and the media host (what the host settings hold).
    std::string rawHost() const;
    std::string mediaHost() const;
    // Where a file of the deployment folder is served on either host.
    std::string rawUrl(const std::string& name) const;
    std::string mediaUrl(const std::string& name) const;

    [[nodiscard]] GitHubEnvironment pointEnvironmentHere() const;

    // The listing's entries, in the order they are sent.
    void setListing(std::vector<ListingEntry> entries);
    // Answer the listing request with this instead of the generated JSON array.
    void setListingResponse(FakeResponse response);
    // What the raw (or media) host answers for a file of the deployment folder;
    // a file that was never set answers 404 with "404: Not Found".
    void setFile(const std::string& name, FakeResponse response);
    void setMediaFile(const std::string& name, FakeResponse response);
    // The bodies the default deployment serves.
    static std::string defaultBody(const std::string& name);

    // Every request received, in order of arrival.
    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(Host host) const;
    void clearRequests();

private:
    struct State;
    class Server;
    std::shared_ptr<State> state_;
    std::unique_ptr<Server> api_;
    std::unique_ptr<Server> raw_;
    std::unique_ptr<Server> media_;
};

}  // namespace test_support
