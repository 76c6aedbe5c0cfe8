// The fake GitHub's three servers and the GitHub-shaped listing they serve.
#include "support/github_server.hpp"

#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace test_support {
namespace {

constexpr std::string_view kRepoFolder = "Docker-Deployment/ZiruRuvez";
constexpr std::string_view kMissingFileBody = "404: Not Found";

// The id git gives a blob ("blob <size>\0<content>" through SHA-1), so the
// listing's "sha" looks like the real thing.
std::string gitBlobSha(const std::string& content) {
    std::string object = "blob " + std::to_string(content.size());
    object.push_back('\0');
    object += content;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(object.data(), object.size(), digest, &length, EVP_sha1(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0xf]);
    }
    return hex;
}

void answer(const FakeResponse& response, const std::string& contentType, httplib::Response& out) {
    if (!response.redirectTo.empty()) {
        int status = response.status >= 300 && response.status < 400 ? response.status : 302;
        out.set_redirect(response.redirectTo, status);
        return;
    }
    out.status = response.status;
    if (!response.breakOff) {
        out.set_content(response.body, contentType);
        return;
    }
    // Promise more than there is; returning false from the provider makes the
    // server drop the connection mid-body.
    std::string body = response.body;
    out.set_content_provider(body.size() + 1024, contentType,
                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= body.size()) return false;
                                 sink.write(body.data() + offset, body.size() - offset);
                                 return true;
                             });
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

// Everything the handlers read or write, shared by the three server threads.
struct FakeGitHub::State {
    mutable std::mutex mutex;
    std::string apiUrl;
    std::string rawHost;
    std::vector<ListingEntry> listing;
    std::optional<FakeResponse> listingOverride;
    std::map<std::string, FakeResponse> rawFiles;
    std::map<std::string, FakeResponse> mediaFiles;
    std::vector<Request> requests;

    void record(Host host, const httplib::Request& request) {
        std::lock_guard lock(mutex);
        requests.push_back({host, request.path, request.get_header_value("User-Agent"),
                            static_cast<int>(request.get_header_value_count("User-Agent"))});
    }

    nlohmann::json listingJson() const {
        nlohmann::json array = nlohmann::json::array();
        for (const ListingEntry& entry : listing) array.push_back(entryJson(entry));
        return array;
    }

    nlohmann::json entryJson(const ListingEntry& entry) const {
        const std::string path = std::string(kRepoFolder) + "/" + entry.name;
        const bool isFile = entry.type == "file";
        auto file = rawFiles.find(entry.name);
        const std::string content = file != rawFiles.end() ? file->second.body : std::string();
        const std::string sha = gitBlobSha(isFile ? content : entry.type + ":" + path);
        const std::string selfUrl = apiUrl + "/repos/Quendal/VELUN/contents/" + path + "?ref=main";
        const std::string gitUrl =
            apiUrl + "/repos/Quendal/VELUN/git/" + (isFile ? "blobs/" : "trees/") + sha;
        const std::string htmlUrl =
            std::string("https://github.com/Quendal/VELUN/") + (isFile ? "blob" : "tree") + "/main/" + path;
        nlohmann::json downloadUrl = nullptr;
        if (entry.downloadUrl)
            downloadUrl = *entry.downloadUrl;
        else if (isFile)
            downloadUrl = "http://" + rawHost + std::string(kFilesPath) + entry.name;
        return {
            {"name", entry.name}, {"path", path},
            {"sha", sha},         {"size", isFile ? content.size() : 0},
            {"url", selfUrl},     {"html_url", htmlUrl},
            {"git_url", gitUrl},  {"download_url", downloadUrl},
            {"type", entry.type}, {"_links", {{"self", selfUrl}, {"git", gitUrl}, {"html", htmlUrl}}},
        };
    }

    void serveApi(const httplib::Request& request, httplib::Response& response) {
        record(Host::api, request);
        std::lock_guard lock(mutex);
        if (request.path != kListingPath) {
            response.status = 404;
            response.set_content(
                R"({"message":"Not Found","documentation_url":"https://docs.github.com/rest"})",
                "application/json; charset=utf-8");
        } else if (listingOverride) {
            answer(*listingOverride, "application/json; charset=utf-8", response);
        } else {
            response.set_content(listingJson().dump(), "application/json; charset=utf-8");
        }
    }

    void serveFile(Host host, const httplib::Request& request, httplib::Response& response) {
        record(host, request);
        FakeResponse chosen = chooseFile(host, request);
        // Outside the lock: the other servers and the test go on meanwhile.
        if (chosen.delay.count() > 0) std::this_thread::sleep_for(chosen.delay);
        answer(chosen, "text/plain; charset=utf-8", response);
    }

    FakeResponse chooseFile(Host host, const httplib::Request& request) const {
        std::lock_guard lock(mutex);
        const auto& files = host == Host::raw ? rawFiles : mediaFiles;
        std::string_view path = request.path;
        // Asked as a proxy, the request line carries the whole address.
        if (path.starts_with("http://")) {
            const size_t pathStart = path.find('/', std::string_view("http://").size());
            path = pathStart == std::string_view::npos ? std::string_view("/") : path.substr(pathStart);
        }
        auto file = files.end();
        if (path.starts_with(kFilesPath)) file = files.find(std::string(path.substr(kFilesPath.size())));
        if (file == files.end()) return FakeResponse::withStatus(404, std::string(kMissingFileBody));
        return file->second;
    }
};

// One HTTP server on 127.0.0.1 with its listening thread.
class FakeGitHub::Server {
public:
    explicit Server(httplib::Server::Handler handler) {
        http_.Get(".*", std::move(handler));
        port_ = http_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("fake GitHub: cannot bind a port on 127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        // stop() is a no-op until the loop runs, so wait for it before handing out the server.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!http_.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        http_.stop();
        thread_.join();
    }
    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server http_;
    int port_ = 0;
    std::thread thread_;
};

FakeGitHub::FakeGitHub() : state_(std::make_shared<State>()) {
    // This httplib writes without MSG_NOSIGNAL; a client that hangs up early
    // must not kill the test process (the program ignores SIGPIPE as well).
    std::signal(SIGPIPE, SIG_IGN);
    api_ = std::make_unique<Server>(
        [state = state_](const httplib::Request& rq, httplib::Response& rs) { state->serveApi(rq, rs); });
    raw_ = std::make_unique<Server>([state = state_](const httplib::Request& rq, httplib::Response& rs) {
        state->serveFile(Host::raw, rq, rs);
    });
    media_ = std::make_unique<Server>([state = state_](const httplib::Request& rq, httplib::Response& rs) {
        state->serveFile(Host::media, rq, rs);
    });

    std::lock_guard lock(state_->mutex);
    state_->apiUrl = apiUrl();
    state_->rawHost = rawHost();
    state_->listing = {{".env"}, {"README.md"}, {"compose.yaml"}, {"config", "dir"}, {"velun.env"}};
    for (const char* name : {".env", "README.md", "compose.yaml", "velun.env"}) {
        state_->rawFiles[name] = FakeResponse::text(defaultBody(name));
        state_->mediaFiles[name] = FakeResponse::text(defaultBody(name));
    }
}

FakeGitHub::~FakeGitHub() = default;

std::string FakeGitHub::apiUrl() const { return "http://" + api_->hostAndPort(); }
std::string FakeGitHub::rawHost() const { return raw_->hostAndPort(); }
std::string FakeGitHub::mediaHost() const { return media_->hostAndPort(); }
std::string FakeGitHub::rawUrl(const std::string& name) const {
    return "http://" + rawHost() + std::string(kFilesPath) + name;
}
std::string FakeGitHub::mediaUrl(const std::string& name) const {
    return "http://" + mediaHost() + std::string(kFilesPath) + name;
}

GitHubEnvironment FakeGitHub::pointEnvironmentHere() const {
    return GitHubEnvironment(apiUrl(), rawHost(), mediaHost());
}

void FakeGitHub::setListing(std::vector<ListingEntry> entries) {
    std::lock_guard lock(state_->mutex);
    state_->listing = std::move(entries);
    state_->listingOverride.reset();
}

void FakeGitHub::setListingResponse(FakeResponse response) {
    std::lock_guard lock(state_->mutex);
    state_->listingOverride = std::move(response);
}

void FakeGitHub::setFile(const std::string& name, FakeResponse response) {
    std::lock_guard lock(state_->mutex);
    state_->rawFiles[name] = std::move(response);
}

void FakeGitHub::setMediaFile(const std::string& name, FakeResponse response) {
    std::lock_guard lock(state_->mutex);
    state_->mediaFiles[name] = std::move(response);
}

std::vector<FakeGitHub::Request> FakeGitHub::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<FakeGitHub::Request> FakeGitHub::requestsTo(Host host) const {
    std::vector<Request> matching;
    for (Request& request : requests())
        if (request.host == host) matching.push_back(std::move(request));
    return matching;
}

void FakeGitHub::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

std::string FakeGitHub::defaultBody(const std::string& name) {
    static const std::map<std::string, std::string> bodies = {
        {"compose.yaml",
         "name: velun\n"
         "\n"
         "services:\n"
         "  postgres:\n"
         "    image: postgres:16-alpine\n"
         "    env_file: [.env]\n"
         "    volumes:\n"
         "      - postgres_data:/var/lib/postgresql/data\n"
         "    restart: unless-stopped\n"
         "  minio:\n"
         "    image: minio/minio:latest\n"
         "    command: server /data --console-address :9001\n"
         "    env_file: [.env]\n"
         "    volumes:\n"
         "      - minio_data:/data\n"
         "    restart: unless-stopped\n"
         "  clamav:\n"
         "    image: clamav/clamav:stable\n"
         "    volumes:\n"
         "      - clamav_db:/var/lib/clamav\n"
         "    restart: unless-stopped\n"
         "  velun:\n"
         "    image: ghcr.io/quendal/velun:latest\n"
         "    env_file: [.env, velun.env]\n"
         "    depends_on: [postgres, minio, clamav]\n"
         "    ports:\n"
         "      - \"80:80\"\n"
         "      - \"443:443\"\n"
         "    restart: unless-stopped\n"
         "\n"
         "volumes:\n"
         "  postgres_data:\n"
         "  minio_data:\n"
         "  clamav_db:\n"},
        {".env",
         "# Shared by every service of the deployment.\n"
         "BASE_DOMAIN=velun.internal\n"
         "POSTGRES_USER=velun\n"
         "POSTGRES_PASSWORD=change-me\n"
         "POSTGRES_DB=velun\n"
         "MINIO_ROOT_USER=velun\n"
         "MINIO_ROOT_PASSWORD=change-me-too\n"},
        {"velun.env",
         "# Settings of the Velun server itself.\n"
         "VELUN_ADMIN_HOST=admin.${BASE_DOMAIN}\n"
         "VELUN_API_HOST=api.${BASE_DOMAIN}\n"
         "VELUN_STORAGE_ENDPOINT=http://minio:9000\n"
         "VELUN_DATABASE_URL=postgres://velun:change-me@postgres:5432/velun\n"
         "VELUN_LOG_LEVEL=info\n"},
        {"README.md",
         "# Velun on Docker\n"
         "\n"
         "Copy this folder, adjust `.env` and `velun.env`, then run `docker compose up -d`.\n"},
    };
    auto body = bodies.find(name);
    return body != bodies.end() ? body->second : std::string();
}

GitHubEnvironment::GitHubEnvironment(std::string apiUrl, std::string rawHost, std::string mediaHost) {
    auto set = [this](const char* name, const std::string& value) {
        saved_.emplace_back(name, environmentValue(name));
        ::setenv(name, value.c_str(), 1);
    };
    set("VELUN_GITHUB_API_URL", apiUrl);
    set("VELUN_GITHUB_RAW_HOST", rawHost);
    set("VELUN_GITHUB_MEDIA_HOST", mediaHost);
    // A proxy from the machine's environment would otherwise be asked for 127.0.0.1.
    bool proxied = false;
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        proxied = proxied || environmentValue(name).has_value();
    if (proxied) {
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            std::optional<std::string> previous = environmentValue(name);
            set(name, previous && !previous->empty() ? *previous + ",127.0.0.1" : std::string("127.0.0.1"));
        }
    }
}

GitHubEnvironment::GitHubEnvironment(GitHubEnvironment&& other) noexcept : saved_(std::move(other.saved_)) {
    other.saved_.clear();
}

GitHubEnvironment::~GitHubEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

}  // namespace test_support
