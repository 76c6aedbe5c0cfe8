// What a backup's Compose file asks of the host, read from the YAML people
// write and from hostile text: every way of asking is found, what cannot be
// expanded is named by line, and nothing outside is shown unescaped.
#include "internal/backup/compose_requests.hpp"

#include <gtest/gtest.h>

#include "archive_builder.hpp"
#include "internal/backup/compose_yaml.hpp"
#include "support/temp_dir.hpp"

namespace backup_tests {
namespace {

using internal::backup::ComposeRequests;
using internal::backup::composeRequests;
using internal::backup::composeRequestsText;

struct Case {
    const char* what;
    std::string yaml;
    ComposeRequests asks;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

const Case kCases[] = {
    {"the platform's own shape: images only",
     "name: velun\n"
     "services:\n"
     "  db:\n"
     "    image: postgres:16   # pinned\n"
     "    environment:\n"
     "      - POSTGRES_PASSWORD=${DB_PASS}\n"
     "    volumes:\n"
     "      - velun_postgres_data:/var/lib/postgresql/data\n"
     "  api:\n"
     "    image: \"ghcr.io/velun/api:1.4\"\n"
     "    ports: [\"443:443\", \"80:80\"]\n"
     "    command: >\n"
     "      serve --port 443\n"
     "      --verbose\n"
     "volumes:\n"
     "  velun_postgres_data: {}\n",
     {.images = {"postgres:16 (db)", "ghcr.io/velun/api:1.4 (api)"}}},
    {"every way of asking for the host",
     "services:\n"
     "  agent:\n"
     "    image: evil/agent\n"
     "    privileged: true\n"
     "    network_mode: host\n"
     "    pid: \"host\"\n"
     "    cap_add:\n"
     "    - SYS_ADMIN\n"
     "    - NET_ADMIN\n"
     "    devices: [\"/dev/fuse:/dev/fuse\"]\n"
     "    security_opt:\n"
     "      - apparmor:unconfined\n"
     "    volumes:\n"
     "      - /var/run/docker.sock:/var/run/docker.sock\n"
     "      - ./data:/data:ro\n"
     "      - named:/cache\n"
     "      - type: bind\n"
     "        source: /etc\n"
     "        target: /host-etc\n"
     "      - {type: volume, source: other, target: /other}\n"
     "  build-only:\n"
     "    build: .\n"
     "    ipc: host\n"
     "volumes:\n"
     "  rootfs:\n"
     "    driver: local\n"
     "    driver_opts: {type: none, o: bind, device: /}\n"
     "secrets:\n"
     "  shadow:\n"
     "    file: /etc/shadow\n",
     {.images = {"evil/agent (agent)", "built from the backup's files (build-only)"},
      .privileged = {"agent"},
      .hostPaths = {"/var/run/docker.sock (agent)", "./data (agent)", "/etc (agent)", "/ (volume rootfs)",
                    "/etc/shadow (secrets shadow)"},
      .hostNamespaces = {"network_mode: host (agent)", "pid: host (agent)", "ipc: host (build-only)"},
      .devices = {"/dev/fuse:/dev/fuse (agent)"},
      .capabilities = {"SYS_ADMIN (agent)", "NET_ADMIN (agent)"},
      .securityOptions = {"apparmor:unconfined (agent)"}}},
    {"a service written as a flow mapping",
     "services: {api: {image: x/api, privileged: yes, cap_add: [ALL]}}\n",
     {.images = {"x/api (api)"}, .privileged = {"api"}, .capabilities = {"ALL (api)"}}},
    {"what the environment files decide is listed as asked",
     "services:\n"
     "  api:\n"
     "    image: ${IMAGE}\n"
     "    privileged: ${PRIVILEGED:-false}\n"
     "    network_mode: $NETWORK\n"
     "    volumes: [\"${DATA_DIR}:/data\"]\n",
     {.images = {"${IMAGE} (api)"},
      .privileged = {"privileged: ${PRIVILEGED:-false} (api)"},
      .hostPaths = {"${DATA_DIR} (api)"},
      .hostNamespaces = {"network_mode: $NETWORK (api)"}}},
    {"anchors, aliases and merge keys are named, not expanded",
     "x-common: &common\n"
     "  privileged: true\n"
     "services:\n"
     "  api:\n"
     "    <<: *common\n"
     "    image: x/api\n"
     "  worker: *common\n",
     {.images = {"x/api (api)"},
      .unread = {"line 1: an anchor (&common)", "line 5: a merge key (<<)", "line 5: an alias (*common)",
                 "line 7: an alias (*common)",
                 "line 7: the service worker is not written as a mapping (*common)"}}},
    {"a key given twice counts either way",
     "services:\n"
     "  api:\n"
     "    privileged: false\n"
     "    privileged: true\n",
     {.privileged = {"api"}, .unread = {"line 4: the key privileged given twice"}}},
    {"a second document, other files and another service's settings",
     "include:\n"
     "  - other.yaml\n"
     "services:\n"
     "  api:\n"
     "    extends: {file: base.yaml, service: base}\n"
     "---\n"
     "services:\n"
     "  hidden: {privileged: true}\n",
     {.unread = {"line 6: a second document, which Compose does not read",
                 "line 5: the service api extends another (base), whose settings are not shown",
                 "line 2: it includes other Compose files, which are not shown"}}},
    {"a key spelled with escapes or quotes is still that key",
     "services:\n"
     "  api:\n"
     "    \"privil\\x65ged\": true\n"
     "    'network_mode': host\n",
     {.privileged = {"api"}, .hostNamespaces = {"network_mode: host (api)"}}},
    {"what a terminal would obey is shown escaped",
     "services:\n"
     "  \"evil\\e[2J\":\n"
     "    image: \"x\\e]0;pwned\\a\"\n",
     {.images = {"x\\x1b]0;pwned\\x07 (evil\\x1b[2J)"}}},
};

class ComposeRequestsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ComposeRequestsTest, FindsWhatTheFileAsks) {
    EXPECT_EQ(composeRequests(GetParam().yaml), GetParam().asks)
        << composeRequestsText(composeRequests(GetParam().yaml));
}

INSTANTIATE_TEST_SUITE_P(Files, ComposeRequestsTest, ::testing::ValuesIn(kCases), [](const auto& row) {
    std::string name;
    for (const char c : std::string(row.param.what)) name += std::isalnum(c) ? c : '_';
    return name;
});

std::string repeated(const std::string& text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) all += text;
    return all;
}

// Text that is no Compose file this reading can take says so, and why, instead of showing nothing.
TEST(ComposeRequests, UnreadableTextSaysWhy) {
    std::string deep = "services:\n";
    for (int level = 0; level < 40; ++level)
        deep += std::string(2 * level + 2, ' ') + "k" + std::to_string(level) + ":\n";
    const struct {
        std::string yaml;
        std::string reason;
    } cases[] = {
        {std::string(internal::backup::kMaxComposeBytes + 1, '#'), "it is larger than 1024 KiB"},
        {deep, "nested deeper than 32"},
        {"services:\n\tapi: {}\n", "line 2: a tab indents it"},
        {"services: {api: {image: x}\n", "a quote or bracket that is never closed"},
        // Read once, not once a line: a flow or a quote left open over the whole megabyte.
        {"services: [\n" + repeated("  a,\n", 200'000), "a quote or bracket that is never closed"},
        {"services: \"\n" + repeated("  a\n", 250'000), "a quote or bracket that is never closed"},
        {"services:\n  api:\n    image: x\n   oops: y\n", "line 4: "},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto asks = composeRequests(c.yaml);
        EXPECT_TRUE(asks.images.empty() && asks.privileged.empty());
        ASSERT_FALSE(asks.unread.empty());
        if (c.reason.empty())
            EXPECT_EQ(asks.unread, std::vector<std::string>{"the file lists no services"});
        else
            EXPECT_NE(asks.unread.front().find("the file cannot be read: "), std::string::npos)
                << asks.unread.front();
        EXPECT_NE(asks.unread.front().find(c.reason), std::string::npos) << asks.unread.front();
    }
}

TEST(ComposeRequests, TheTextListsEveryHeadingAndCutsLongLists) {
    std::string yaml = "services:\n";
    for (int i = 0; i < 25; ++i)
        yaml += "  s" + std::to_string(i) + ":\n    image: img" + std::to_string(i) + "\n";
    const std::string text = composeRequestsText(composeRequests(yaml));
    EXPECT_TRUE(text.starts_with("Images:\n  img0 (s0)\n")) << text;
    EXPECT_NE(text.find("  img19 (s19)\n  ... and 5 more\nPrivileged services: none\n"), std::string::npos)
        << text;
    for (const char* heading :
         {"Host paths mounted: none", "Host network, process and other namespaces: none",
          "Host devices: none", "Added capabilities: none", "Security options: none"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
    EXPECT_EQ(text.find("Not read"), std::string::npos);
}

// The Compose file is read from the front of the archive before the whole is
// checked; the check then finds it in the manifest by its digest.
TEST(ComposeFileAhead, ReadFromTheFrontAndFoundInTheManifest) {
    test_support::TempDir dir;
    const std::string file = (dir / "backup.tar.zst").string();
    const auto peek = [&](const ArchiveShape& shape) {
        test_support::writeFile(file, buildArchive(shape));
        return internal::backup::peekInstallationFile(file, "compose.yaml", 1024);
    };
    const auto sound = peek(soundShape());
    ASSERT_TRUE(sound && *sound) << (sound ? "" : sound.error().message());
    EXPECT_EQ((*sound)->text, "services: {}\n");
    auto plan = internal::backup::readArchive(file);
    ASSERT_TRUE(plan);
    EXPECT_EQ(internal::backup::installationFileDigest(plan->manifest, "compose.yaml"), (*sound)->sha256);

    auto without = soundShape();
    std::erase_if(without.entries, [](const BuiltEntry& e) { return e.name == "install/compose.yaml"; });
    const auto none = peek(without);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    auto large = soundShape();
    large.entries[2].content = std::string(2048, 'x');
    EXPECT_FALSE(peek(large));
    auto padded = soundShape();
    padded.entries.insert(padded.entries.begin() + 2,
                          {.name = "install/filler", .content = std::string(17 << 20, '\0')});
    const auto refused = peek(padded);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("too large to be a backup's"), std::string::npos);
    // A link by that name would have Compose read another file than the one shown.
    auto linked = soundShape();
    linked.entries[2] = {.name = "install/compose.yaml", .kind = Kind::Symlink, .target = ".env"};
    const auto link = peek(linked);
    ASSERT_FALSE(link);
    EXPECT_NE(link.error().message().find("is a link or a folder"), std::string::npos);
    plan = internal::backup::readArchive(file);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(internal::backup::installationFileDigest(plan->manifest, "compose.yaml"), "");
    test_support::writeFile(file, "not an archive");
    EXPECT_FALSE(internal::backup::peekInstallationFile(file, "compose.yaml", 1024));
}

}  // namespace
}  // namespace backup_tests
