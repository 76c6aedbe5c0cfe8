// The doctor's facts from children (capped by coreutils' timeout), /proc, the
// group database, statvfs and the resolver.
#include "internal/diagnostics/facts.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "internal/common/environment.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/docker/context.hpp"
#include "internal/docker/wsl.hpp"
#include "internal/http/admin_probe.hpp"

namespace internal::diagnostics {

using common::fail;

namespace {

// timeout's own status when the cap ended the child.
constexpr int kTimedOutStatus = 124;

std::string_view trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

template <class T>
bool parseNumber(std::string_view text, T& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// Whole seconds, then the fraction's digits as nanoseconds.
std::chrono::nanoseconds fraction(std::string_view digits) {
    std::string padded(digits.substr(0, 9));
    padded.resize(9, '0');
    long long value = 0;
    parseNumber(std::string_view(padded), value);
    return std::chrono::nanoseconds(value);
}

}  // namespace

process::ProcessSpec cappedCommand(const std::vector<std::string>& argv, std::chrono::seconds limit) {
    std::vector<std::string> capped = {"timeout", "--kill-after=1", std::to_string(limit.count())};
    capped.insert(capped.end(), argv.begin(), argv.end());
    return {.argv = std::move(capped)};
}

process::ProcessSpec cappedDockerCommand(const std::vector<std::string>& args,
                                         const std::string& dockerContext, std::chrono::seconds limit) {
    std::vector<std::string> docker = {"docker"};
    docker.insert(docker.end(), args.begin(), args.end());
    if (docker::isWslContext(dockerContext))
        return cappedCommand(docker::wslArgv(docker::wslDistroOf(dockerContext), docker), limit);
    return cappedCommand(docker, limit);
}

Result<std::string> readCappedOutput(const process::ProcessSpec& request, std::chrono::seconds limit,
                                     std::size_t outputLimit) {
    auto output = process::readProcessOutput(request, {}, outputLimit);
    if (output) return output;
    // The error names "timeout", the program we started; the operator asked about the one it ran.
    const std::string program = request.argv.size() > 3 ? request.argv[3] : request.argv.front();
    std::string message = output.error().message();
    if (message.starts_with("timeout: exit status " + std::to_string(kTimedOutStatus)) ||
        message.starts_with("timeout: killed by signal"))
        return fail(program + ": no answer within " + std::to_string(limit.count()) + " s");
    if (message.starts_with("timeout")) message.replace(0, std::strlen("timeout"), program);
    return fail(message);
}

bool engineIsLocal(const std::string& dockerContext) {
    if (docker::isWslContext(dockerContext)) return false;
    const std::string host = common::environmentVariable("DOCKER_HOST");
    return host.empty() || host.starts_with("unix://");
}

Result<std::chrono::system_clock::time_point> parseRfc3339(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS, an optional fraction, then Z or +HH:MM / -HH:MM.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':')
        return fail("not an RFC 3339 time");
    std::tm fields{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!parseNumber(text.substr(0, 4), year) || !parseNumber(text.substr(5, 2), month) ||
        !parseNumber(text.substr(8, 2), day) || !parseNumber(text.substr(11, 2), hour) ||
        !parseNumber(text.substr(14, 2), minute) || !parseNumber(text.substr(17, 2), second))
        return fail("not an RFC 3339 time");
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    std::string_view rest = text.substr(19);
    std::chrono::nanoseconds part{0};
    if (!rest.empty() && rest.front() == '.') {
        const auto digits = rest.find_first_not_of("0123456789", 1);
        if (digits == 1 || digits == std::string_view::npos) return fail("not an RFC 3339 time");
        part = fraction(rest.substr(1, digits - 1));
        rest.remove_prefix(digits);
    }
    std::chrono::seconds offset{0};
    if (rest == "Z" || rest == "z") {
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
        int hours = 0, minutes = 0;
        if (!parseNumber(rest.substr(1, 2), hours) || !parseNumber(rest.substr(4, 2), minutes))
            return fail("not an RFC 3339 time");
        offset = std::chrono::hours(hours) + std::chrono::minutes(minutes);
        if (rest[0] == '-') offset = -offset;
    } else {
        return fail("not an RFC 3339 time");
    }
    const time_t seconds = ::timegm(&fields);
    if (seconds == static_cast<time_t>(-1)) return fail("not an RFC 3339 time");
    return std::chrono::system_clock::from_time_t(seconds) - offset +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(part);
}

EngineFacts parseEngineInfo(std::string_view json, std::chrono::system_clock::time_point ourTime) {
    EngineFacts facts;
    const auto document = nlohmann::json::parse(json, nullptr, false);
    if (!document.is_object()) {
        facts.error = "the engine's information is not a JSON object";
        return facts;
    }
    auto text = [&](const char* key) -> std::string {
        const auto found = document.find(key);
        return found != document.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    if (const auto errors = document.find("ServerErrors");
        errors != document.end() && errors->is_array() && !errors->empty()) {
        facts.error =
            errors->front().is_string() ? errors->front().get<std::string>() : "the engine reported errors";
        return facts;
    }
    facts.serverVersion = text("ServerVersion");
    if (facts.serverVersion.empty()) {
        facts.error = "the engine did not answer";
        return facts;
    }
    facts.reachable = true;
    facts.rootDir = text("DockerRootDir");
    if (auto engineTime = parseRfc3339(text("SystemTime")))
        facts.clockOffset = std::chrono::duration_cast<std::chrono::milliseconds>(*engineTime - ourTime);
    return facts;
}

EngineFacts probeEngine(const std::string& dockerContext, std::chrono::seconds limit) {
    const auto before = std::chrono::system_clock::now();
    auto output = readCappedOutput(
        cappedDockerCommand({"info", "--format", "{{json .}}"}, dockerContext, limit), limit);
    const auto after = std::chrono::system_clock::now();
    if (!output) return EngineFacts{.error = output.error().message()};
    // The engine read its clock somewhere between the two; the middle is the best guess.
    return parseEngineInfo(*output, before + (after - before) / 2);
}

std::string parseComposeVersion(std::string_view output) {
    const std::string_view line = output.substr(0, output.find('\n'));
    const auto at = line.find("version");
    std::string_view rest = trimmed(at == std::string_view::npos ? line : line.substr(at + 7));
    rest = rest.substr(0, rest.find_first_of(" ,"));
    if (rest.starts_with('v')) rest.remove_prefix(1);
    return std::string(rest);
}

ComposeFacts probeCompose(const std::string& dockerContext, std::chrono::seconds limit) {
    auto output = readCappedOutput(cappedDockerCommand({"compose", "version"}, dockerContext, limit), limit);
    if (!output) return ComposeFacts{.error = output.error().message()};
    return ComposeFacts{.present = true, .version = parseComposeVersion(*output)};
}

GroupFacts probeGroup(bool engineReachable) {
    GroupFacts facts;
    facts.engineReachable = engineReachable;
    const uid_t uid = ::geteuid();
    facts.root = uid == 0;
    gid_t primary = static_cast<gid_t>(-1);
    std::vector<char> buffer(64 * 1024);
    passwd account{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &account, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        facts.user = found->pw_name;
        primary = found->pw_gid;
    }
    group entry{};
    group* docker = nullptr;
    std::vector<char> groupBuffer(256 * 1024);
    if (::getgrnam_r("docker", &entry, groupBuffer.data(), groupBuffer.size(), &docker) != 0 ||
        docker == nullptr)
        return facts;
    facts.groupExists = true;
    facts.listedInGroup = primary == docker->gr_gid;
    for (char** member = docker->gr_mem; member != nullptr && *member != nullptr; ++member)
        if (facts.user == *member) facts.listedInGroup = true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) == count)
        facts.inGroupNow = std::find(groups.begin(), groups.end(), docker->gr_gid) != groups.end();
    if (::getegid() == docker->gr_gid) facts.inGroupNow = true;
    return facts;
}

DiskFacts probeDisk(const std::string& path, bool engineLocal) {
    DiskFacts facts{.engineLocal = engineLocal, .path = path.empty() ? "/var/lib/docker" : path};
    if (!engineLocal) return facts;
    struct statvfs space {};
    if (::statvfs(facts.path.c_str(), &space) != 0) {
        facts.error = std::strerror(errno);
        return facts;
    }
    facts.freeBytes = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    return facts;
}

std::vector<Listener> parseListeners(std::string_view procNetTcp) {
    std::vector<Listener> result;
    bool header = true;
    while (!procNetTcp.empty()) {
        const auto end = procNetTcp.find('\n');
        const std::string_view line = procNetTcp.substr(0, end);
        procNetTcp = end == std::string_view::npos ? std::string_view{} : procNetTcp.substr(end + 1);
        if (std::exchange(header, false)) continue;
        std::vector<std::string_view> fields;
        for (std::size_t at = 0; at < line.size();) {
            const auto begin = line.find_first_not_of(' ', at);
            if (begin == std::string_view::npos) break;
            const auto stop = std::min(line.find(' ', begin), line.size());
            fields.push_back(line.substr(begin, stop - begin));
            at = stop;
        }
        // sl, local address, remote address, state, queues, timer, retransmits, uid, timeout, inode
        if (fields.size() < 10 || fields[3] != "0A") continue;
        const auto colon = fields[1].rfind(':');
        Listener listener;
        if (colon == std::string_view::npos || !parseNumber(fields[1].substr(colon + 1), listener.port, 16) ||
            !parseNumber(fields[9], listener.inode))
            continue;
        result.push_back(listener);
    }
    return result;
}

std::vector<Listener> listeners(const std::string& procRoot) {
    std::vector<Listener> result;
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        // A busy server lists many thousands of sockets; far fewer than this.
        auto content = common::readRegularFile(procRoot + table, 64 * 1024 * 1024);
        if (!content) continue;
        auto found = parseListeners(*content);
        result.insert(result.end(), found.begin(), found.end());
    }
    return result;
}

std::string socketHolder(const std::string& procRoot, std::uint64_t inode) {
    if (inode == 0) return {};
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::unique_ptr<DIR, int (*)(DIR*)> processes(::opendir(procRoot.c_str()), ::closedir);
    if (!processes) return {};
    // Enough for any machine's descriptors, bounded for one that is not.
    std::size_t budget = 1'000'000;
    while (const dirent* process = ::readdir(processes.get())) {
        int pid = 0;
        if (!parseNumber(std::string_view(process->d_name), pid)) continue;
        const std::string fdDir = procRoot + "/" + process->d_name + "/fd";
        std::unique_ptr<DIR, int (*)(DIR*)> descriptors(::opendir(fdDir.c_str()), ::closedir);
        if (!descriptors) continue;
        while (const dirent* descriptor = ::readdir(descriptors.get())) {
            if (budget-- == 0) return {};
            if (descriptor->d_name[0] == '.') continue;
            char target[64];
            const std::string link = fdDir + "/" + descriptor->d_name;
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
            if (length <= 0 || std::string_view(target, static_cast<std::size_t>(length)) != wanted) continue;
            auto command = common::readRegularFile(procRoot + "/" + process->d_name + "/comm", 4096);
            const std::string name = command ? std::string(trimmed(*command)) : std::string();
            return (name.empty() ? "a process" : name) + " (process " + std::to_string(pid) + ")";
        }
    }
    return {};
}

std::vector<int> publishedPorts(std::string_view ports) {
    std::vector<int> result;
    while (!ports.empty()) {
        const auto comma = ports.find(',');
        const std::string_view item = trimmed(ports.substr(0, comma));
        ports = comma == std::string_view::npos ? std::string_view{} : ports.substr(comma + 1);
        const auto arrow = item.find("->");
        if (arrow == std::string_view::npos) continue;
        const std::string_view host = item.substr(0, arrow);
        const auto colon = host.rfind(':');
        const std::string_view range = host.substr(colon == std::string_view::npos ? 0 : colon + 1);
        const auto dash = range.find('-');
        int first = 0, last = 0;
        if (!parseNumber(range.substr(0, dash), first)) continue;
        last = first;
        if (dash != std::string_view::npos && !parseNumber(range.substr(dash + 1), last)) continue;
        // A published range is a handful of ports; a huge one is not worth listing.
        for (int port = first; port <= last && port - first < 65536; ++port) result.push_back(port);
    }
    return result;
}

std::vector<NameFacts> resolveNames(const std::vector<std::string>& names, std::chrono::milliseconds limit) {
    // getaddrinfo cannot be interrupted: each name asks on a thread of its
    // own, which may outlive this call holding the shared answers.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<NameFacts> answers;
        std::size_t pending = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->pending = names.size();
    for (const auto& name : names)
        shared->answers.push_back(NameFacts{.name = name, .addresses = {}, .error = {}});
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::thread([shared, i, name = names[i]] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* list = nullptr;
            const int rc = ::getaddrinfo(name.c_str(), "443", &hints, &list);
            NameFacts answer{.name = name, .addresses = {}, .error = {}};
            if (rc != 0) {
                answer.error = ::gai_strerror(rc);
            } else {
                for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
                    char text[INET6_ADDRSTRLEN] = {};
                    const void* address =
                        entry->ai_family == AF_INET
                            ? static_cast<const void*>(
                                  &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr)
                            : static_cast<const void*>(
                                  &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr);
                    if (::inet_ntop(entry->ai_family, address, text, sizeof text) != nullptr &&
                        std::find(answer.addresses.begin(), answer.addresses.end(), text) ==
                            answer.addresses.end())
                        answer.addresses.emplace_back(text);
                }
                ::freeaddrinfo(list);
            }
            std::lock_guard lock(shared->mutex);
            shared->answers[i] = std::move(answer);
            if (--shared->pending == 0) shared->done.notify_all();
        }).detach();
    }
    std::unique_lock lock(shared->mutex);
    shared->done.wait_for(lock, limit, [&] { return shared->pending == 0; });
    std::vector<NameFacts> answers = shared->answers;
    for (auto& answer : answers)
        if (answer.addresses.empty() && answer.error.empty())
            answer.error = "no answer within " + std::to_string(limit.count()) + " ms";
    return answers;
}

AdminFacts probeAdminAddress(const std::string& baseDomain, const std::string& ip,
                             std::chrono::milliseconds limit) {
    const std::string host = "admin." + baseDomain;
    AdminFacts facts{.address = "https://" + host + "/", .ip = ip};
    auto answer = http::probeAdmin(host, ip, 443, limit);
    if (!answer) {
        facts.error = answer.error().message();
        return facts;
    }
    facts.answered = true;
    facts.status = answer->status;
    facts.certificateSubject = answer->certificateSubject;
    facts.certificateExpiry = answer->certificateExpiry;
    return facts;
}

}  // namespace internal::diagnostics
