// What the free-space check takes the volumes to need: one `docker system df
// -v`, read for the installation's volumes alone.
#include <gtest/gtest.h>

#include <limits>

#include "internal/backup/engine.hpp"
#include "support/fake_programs.hpp"

namespace {

using internal::backup::reportedVolumesSize;
using internal::backup::VolumeInfo;
using test_support::FakePrograms;

TEST(ReportedVolumesSize, AddsUpTheInstallationsVolumesFromOneListing) {
    FakePrograms fakes;
    test_support::writeFile(
        fakes.scratchDir() / "df.txt",
        "Images space usage:\n\n"
        "REPOSITORY   TAG   IMAGE ID   CREATED   SIZE   SHARED SIZE   UNIQUE SIZE   CONTAINERS\n"
        "busybox      1     0123       1 day     4MB    0B            4MB           1\n\n"
        "Local Volumes space usage:\n\n"
        "VOLUME NAME          LINKS     SIZE\n"
        "velun_postgres_data  1         1.5GB\n"
        "velun_minio_data     1         500MB\n"
        "someone_elses        0         9GB\n\n"
        "Build cache usage: 0B\n");
    fakes.addRule("docker", "system df -v", 0, "<" + (fakes.scratchDir() / "df.txt").string());
    const std::vector<VolumeInfo> volumes = {{.name = "velun_postgres_data", .labels = {}},
                                             {.name = "velun_minio_data", .labels = {}},
                                             {.name = "velun_clamav_db", .labels = {}}};
    EXPECT_EQ(reportedVolumesSize(volumes, {}), 1'500'000'000ull + 500'000'000ull);
    EXPECT_EQ(fakes.callsTo("docker").size(), 1u);

    EXPECT_EQ(reportedVolumesSize({}, {}), 0u);
    EXPECT_EQ(fakes.callsTo("docker").size(), 1u);

    // A size past any disk's counts as the most there can be, not as whatever the conversion makes of it.
    test_support::writeFile(
        fakes.scratchDir() / "df.txt",
        "VOLUME NAME  LINKS  SIZE\nvelun_postgres_data  1  1e30GB\nvelun_minio_data  1  nanMB\n");
    EXPECT_EQ(reportedVolumesSize(volumes, {}), std::numeric_limits<std::uint64_t>::max());
    test_support::writeFile(
        fakes.scratchDir() / "df.txt",
        "VOLUME NAME  LINKS  SIZE\nvelun_postgres_data  1  1e30GB\nvelun_minio_data  1  1e30GB\n");
    EXPECT_EQ(reportedVolumesSize(volumes, {}), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
