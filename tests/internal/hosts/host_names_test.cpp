// The nine host names, in order, formed from the domain as given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/hosts/hosts.hpp"

using internal::hosts::GetVelunHosts;
using testing::ElementsAre;

namespace {

TEST(GetVelunHosts, NineNamesInTheirFixedOrder) {
    EXPECT_THAT(GetVelunHosts("Velun.Local "),
                ElementsAre("admin.Velun.Local ", "chat.Velun.Local ", "devices.Velun.Local ",
                            "hub.Velun.Local ", "login.Velun.Local ", "profile.Velun.Local ",
                            "studio.Velun.Local ", "api-minio.Velun.Local ", "Velun.Local "));
}

}  // namespace
