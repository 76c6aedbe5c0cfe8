// The volumes read out of Compose's resolved file: both Compose generations'
// shapes, external volumes by their own names, binds and anonymous volumes
// left out, and hostile names refused.
#include "internal/docker/compose_volumes.hpp"

#include <gtest/gtest.h>

namespace internal::docker {
namespace {

using Names = std::vector<std::string>;

struct VolumesCase {
    const char* name;
    const char* resolved;
    Names volumes;
};
void PrintTo(const VolumesCase& row, std::ostream* os) { *os << row.name; }

class ComposeVolumeNamesTest : public ::testing::TestWithParam<VolumesCase> {};

TEST_P(ComposeVolumeNamesTest, GivesTheEngineNames) {
    auto names = composeVolumeNames(GetParam().resolved, "velun");
    ASSERT_TRUE(names) << names.error().message();
    EXPECT_EQ(*names, GetParam().volumes);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ComposeVolumeNamesTest,
    ::testing::Values(
        // Compose v2 names every volume itself and gives mounts in long form.
        VolumesCase{"ComposeV2",
                    R"({"name":"velun","services":{"db":{"volumes":[
                        {"type":"volume","source":"postgres_data","target":"/d"},
                        {"type":"bind","source":"/srv/x","target":"/x"},
                        {"type":"volume","target":"/anonymous"}]}},
                      "volumes":{"postgres_data":{"name":"velun_postgres_data","external":true},
                                 "minio_data":{"name":"velun_minio_data"}}})",
                    {"velun_minio_data", "velun_postgres_data"}},
        // 1.29 gives short mounts and names only what the file named.
        VolumesCase{"Compose129",
                    R"({"services":{"db":{"volumes":["clamav_db:/var/lib/clamav:rw","./conf:/conf",
                        "/srv/y:/y","/anonymous","~/z:/z"]}},
                      "volumes":{"clamav_db":{},"shared":{"external":true},
                                 "old":{"external":{"name":"legacy_db"}}}})",
                    {"legacy_db", "shared", "velun_clamav_db"}},
        // A mount of a volume the top level does not declare still counts.
        VolumesCase{"MountedOnly", R"({"services":{"db":{"volumes":["data:/d"]}}})", {"velun_data"}},
        VolumesCase{"NoVolumes", R"({"services":{"db":{"image":"x"}}})", {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ComposeVolumeNames, RefusesWhatIsNoComposeFileOrNamesWhatDockerWouldNotTake) {
    for (const char* resolved : {"", "[]", R"({"volumes":{}})", R"({"services":[]})",
                                 R"({"services":{},"volumes":{"x":{"name":"../../etc"}}})",
                                 R"({"services":{},"volumes":{"x":{"name":"-rf"}}})"})
        EXPECT_FALSE(composeVolumeNames(resolved, "velun")) << resolved;
}

}  // namespace
}  // namespace internal::docker
