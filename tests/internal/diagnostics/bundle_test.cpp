// The bundle read back with libarchive: what it holds, that no planted secret
// is in any entry, and how the file is written.
#include "internal/diagnostics/bundle.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "internal/common/text_encodings.hpp"
#include "internal/config/config.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace internal::diagnostics;
using test_support::FakePrograms;
using test_support::TempDir;
using test_support::writeFile;

// Every entry of a tar archive, by path.
std::map<std::string, std::string> readArchive(const std::string& file) {
    std::map<std::string, std::string> entries;
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    EXPECT_EQ(archive_read_open_filename(reader.get(), file.c_str(), 16384), ARCHIVE_OK)
        << archive_error_string(reader.get());
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        std::string content;
        char buffer[8192];
        for (la_ssize_t n; (n = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0;)
            content.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(archive_entry_perm(entry), 0600u) << archive_entry_pathname(entry);
        entries[archive_entry_pathname(entry)] = content;
    }
    EXPECT_EQ(archive_filter_code(reader.get(), 0), ARCHIVE_FILTER_GZIP);
    return entries;
}

class DiagnosticsBundle : public ::testing::Test {
protected:
    void SetUp() override {
        installDir = work / "ZiruRuvez";
        std::filesystem::create_directories(installDir);
        ASSERT_TRUE(internal::config::SaveConfig(work.str(), {.InstallDir = installDir.string(),
                                                              .BaseURL = "example.org",
                                                              .IPAddress = "192.0.2.10",
                                                              .Version = "latest",
                                                              .DockerContext = "native"}));
        writeFile(installDir / ".env", "POSTGRES_PASSWORD=planted-env-secret\nDOMAIN=planted-env-plain\n");
        writeFile(installDir / "velun.env", "# operator's settings\nADMIN_MAIL=planted-velun-env\n");
        writeFile(installDir / "compose.yaml",
                  "services:\n"
                  "  db:\n"
                  "    image: postgres:16\n"
                  "    environment:\n"
                  "      POSTGRES_PASSWORD: planted-yaml-secret\n"
                  "  app:\n"
                  "    image: velun/app\n"
                  "    environment:\n"
                  "      - APP_SECRET_KEY=planted-list-secret\n"
                  "      - MODE=production\n");
        writeFile(installDir / "notes.txt", "not a Compose file\n");
    }

    // The engine's answers: two running services with logs, and its information.
    void answer() {
        writeFile(fakes.scratchDir() / "ps.json",
                  R"({"Names":"velun-db-1","Image":"postgres:16","State":"running","Status":"Up","Ports":"",)"
                  R"("Labels":"com.docker.compose.service=db"})"
                  "\n"
                  R"({"Names":"velun-app-1","Image":"velun/app","State":"running","Status":"Up","Ports":"",)"
                  R"("Labels":"com.docker.compose.service=app"})"
                  "\n");
        fakes.addRule("docker", "ps *", 0, "<" + (fakes.scratchDir() / "ps.json").string());
        fakes.addRule("docker", "compose * logs --no-color --tail 500 db", 0,
                      "db-1  | LOG: started with password=planted-log-secret");
        fakes.addRule("docker", "compose * logs --no-color --tail 500 app", 0, "app-1  | listening on :443");
        writeFile(fakes.scratchDir() / "info.txt",
                  "Server Version: 27.3.1\n HTTP Proxy: http://ana:planted-proxy@proxy:3128\n");
        fakes.addRule("docker", "info", 0, "<" + (fakes.scratchDir() / "info.txt").string());
    }

    FakePrograms fakes{{.realTools = {"bash", "sh", "env", "cat", "sleep", "true", "false", "timeout"}}};
    TempDir work;
    std::filesystem::path installDir;
    Report report{{{"Docker engine", Level::Ok, "reachable, version 27.3.1", ""}}};
};

TEST_F(DiagnosticsBundle, HoldsEverythingWithNoSecretInAnyEntry) {
    answer();
    TempDir out;
    const std::string file = (out / "bundle.tar.gz").string();
    writeFile(file, "an older bundle");
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(writeBundle(file, {.workDir = work.str(), .report = report}));
    EXPECT_EQ(test_support::modeOf(file), 0600u);
    // Only the bundle is left: the temporary file went into its place.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(out.path()), std::filesystem::directory_iterator()),
        1);

    const auto entries = readArchive(file);
    for (const char* name :
         {"report.txt", "report.json", ".velun-config.json", "installation/compose.yaml", "installation/.env",
          "installation/velun.env", "containers.json", "logs/db.log", "logs/app.log", "docker-info.txt"})
        EXPECT_TRUE(entries.contains(std::string(kBundleFolder) + "/" + name)) << name;
    EXPECT_FALSE(entries.contains(std::string(kBundleFolder) + "/installation/notes.txt"));
    for (const auto& [name, content] : entries)
        EXPECT_EQ(content.find("planted-"), std::string::npos) << name << ":\n" << content;

    const std::string folder = std::string(kBundleFolder) + "/";
    EXPECT_EQ(entries.at(folder + "installation/.env"), "POSTGRES_PASSWORD=********\nDOMAIN=********\n");
    EXPECT_NE(entries.at(folder + "installation/compose.yaml").find("- MODE=production"), std::string::npos);
    EXPECT_NE(entries.at(folder + "logs/app.log").find("listening on :443"), std::string::npos);
    EXPECT_NE(entries.at(folder + "docker-info.txt").find("Server Version: 27.3.1"), std::string::npos);
    EXPECT_NE(entries.at(folder + "report.txt").find("Docker engine"), std::string::npos);
}

// Values a key's name does not give away: DB_PASS in a container's label and
// in a log, SECRET_TOKEN's value alone in the log, base64-encoded in a header
// and percent-encoded in docker info. Each is masked, and the bundle says
// how many were masked where.
TEST_F(DiagnosticsBundle, EveryValueOfTheEnvironmentFilesIsMaskedWhereverItAppears) {
    writeFile(installDir / ".env", "DB_PASS=db-pass-4711\n");
    writeFile(installDir / "velun.env", "SECRET_TOKEN='tok/9f8e 7d6c'\nLANG=en\n");
    writeFile(fakes.scratchDir() / "ps.json",
              R"({"Names":"velun-app-1","Image":"velun/app","State":"running","Status":"Up","Ports":"",)"
              R"("Labels":"com.docker.compose.service=app,velun.db=db-pass-4711"})"
              "\n");
    writeFile(fakes.scratchDir() / "app.log",
              "app-1  | connecting as app with db-pass-4711\n"
              "app-1  | using tok/9f8e 7d6c\n"
              "app-1  | Authorization: Basic " +
                  internal::common::base64Encoded("app:db-pass-4711") + "\n");
    fakes.addRule("docker", "compose * logs --no-color --tail 500 app", 0,
                  "<" + (fakes.scratchDir() / "app.log").string());
    fakes.addRule("docker", "ps *", 0, "<" + (fakes.scratchDir() / "ps.json").string());
    writeFile(fakes.scratchDir() / "info.txt", "Labels:\n  proxy=http://p/?t=tok%2F9f8e%207d6c\n");
    fakes.addRule("docker", "info", 0, "<" + (fakes.scratchDir() / "info.txt").string());
    TempDir out;
    const std::string file = (out / "bundle.tar.gz").string();
    auto masked = writeBundle(file, {.workDir = work.str(), .report = report});
    ASSERT_TRUE(masked) << masked.error().message();
    EXPECT_EQ(*masked, (std::vector<MaskedValues>{
                           {"containers.json", 1}, {"logs/app.log", 3}, {"docker-info.txt", 1}}));

    const auto entries = readArchive(file);
    for (const auto& [name, content] : entries)
        for (const char* value : {"db-pass-4711", "tok/9f8e 7d6c", "tok%2F9f8e", "ZGItcGFzcy00NzEx"})
            EXPECT_EQ(content.find(value), std::string::npos) << name << ":\n" << content;
    const std::string folder = std::string(kBundleFolder) + "/";
    EXPECT_NE(entries.at(folder + "containers.json").find("velun.db=********"), std::string::npos);
    EXPECT_NE(entries.at(folder + "logs/app.log").find("connecting as app with ********"), std::string::npos);
    const std::string listed = entries.at(folder + kMaskedValuesEntry);
    EXPECT_NE(listed.find("containers.json: 1\nlogs/app.log: 3\ndocker-info.txt: 1\n"), std::string::npos)
        << listed;
}

// A stack's services have no Compose containers here: their logs are asked of
// the manager, service by service, and a name it gives that could pass for an
// option is refused rather than handed to docker.
TEST_F(DiagnosticsBundle, AStacksLogsComeFromItsServices) {
    auto record = internal::config::LoadConfig(work.str());
    ASSERT_TRUE(record);
    record->DockerContext = "swarm";
    ASSERT_TRUE(internal::config::SaveConfig(work.str(), *record));
    fakes.addRule("docker", "ps *", 0, "");
    fakes.addRule("docker", "compose * config --format json", 1, "");
    writeFile(fakes.scratchDir() / "services.txt", "velun_app\nvelun_db\n--help\n");
    fakes.addRule("docker", "stack services --format {{.Name}} velun", 0,
                  "<" + (fakes.scratchDir() / "services.txt").string());
    fakes.addRule("docker", "service logs --tail 500 velun_app", 0, "app.1  | listening on :443");
    fakes.addRule("docker", "service logs --tail 500 velun_db", 0, "db.1  | password=planted-log-secret");
    fakes.addRule("docker", "info", 0, "Server Version: 27.3.1");
    TempDir out;
    const std::string file = (out / "bundle.tar.gz").string();
    ASSERT_TRUE(writeBundle(file, {.workDir = work.str(), .report = report}));

    const auto entries = readArchive(file);
    const std::string folder = std::string(kBundleFolder) + "/";
    ASSERT_TRUE(entries.contains(folder + "logs/velun_app.log"));
    EXPECT_NE(entries.at(folder + "logs/velun_app.log").find("listening on :443"), std::string::npos);
    ASSERT_TRUE(entries.contains(folder + "logs/velun_db.log"));
    EXPECT_EQ(entries.at(folder + "logs/velun_db.log").find("planted-"), std::string::npos);
    EXPECT_NE(entries.at(folder + "not-collected.txt").find("logs of --help: "), std::string::npos);
    for (const auto& call : fakes.callsTo("docker"))
        EXPECT_EQ(std::ranges::find(call.args, "--help"), call.args.end());
}

TEST_F(DiagnosticsBundle, WhatCannotBeGatheredIsNamedInTheBundle) {
    fakes.addRule("docker", "*", 1, "");
    TempDir out;
    const std::string file = (out / "bundle.tgz").string();
    ASSERT_TRUE(writeBundle(file, {.workDir = work.str(), .report = report}));
    const auto entries = readArchive(file);
    const std::string notes = entries.at(std::string(kBundleFolder) + "/not-collected.txt");
    EXPECT_NE(notes.find("containers.json: docker: exit status 1"), std::string::npos) << notes;
    EXPECT_NE(notes.find("docker-info.txt"), std::string::npos) << notes;
    EXPECT_TRUE(entries.contains(std::string(kBundleFolder) + "/installation/compose.yaml"));
}

TEST_F(DiagnosticsBundle, AFileThatCannotBeWrittenFailsAndLeavesNothing) {
    TempDir out;
    const auto result = writeArchive((out / "missing" / "bundle.tar.gz").string(), {{"a.txt", "a"}});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("failed to write the diagnostics bundle "))
        << result.error().message();
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
