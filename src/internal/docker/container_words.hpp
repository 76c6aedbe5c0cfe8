// The words a container is described with wherever it is shown (the window's
// table, `velun status` and its JSON): one state word with the exit status of
// a container that exited, one health word from a fixed set, and how long it
// has been up, read from Docker's status text so that a front end can count on
// from the moment of the listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/docker/containers.hpp"

namespace internal::docker {

// "healthy", "unhealthy", "starting", or "none" for a container without a
// health check (or one not running, whose check says nothing now).
inline constexpr std::string_view kNoHealth = "none";
std::string healthWord(const ContainerInfo& container);

// The exit status of an exited container (Compose's number, else the one in
// Docker's status text), or -1: not exited, or Docker does not say.
int exitStatusOf(const ContainerInfo& container);

// Docker's state, with the exit status of an exited container when Docker
// says it: "running", "exited (137)", "exited", "paused", ...
std::string stateWord(const ContainerInfo& container);

// Docker's status text without the health in brackets, which healthWord
// says: "Up 2 minutes (healthy)" gives "Up 2 minutes".
std::string statusWithoutHealth(std::string_view status);

// How long the container had been up when it was listed, in whole seconds,
// from "Up 5 minutes (healthy)" or a Swarm task's "Running 5 minutes ago":
// the least time Docker's rounded words stand for. Nothing for a container
// that is not up.
std::optional<std::int64_t> upSeconds(std::string_view status);

// A duration in Docker's words: "Less than a second", "1 second", "42 seconds",
// "About a minute", "5 minutes", "About an hour", "3 hours", "4 days", "3 weeks",
// "5 months", "2 years".
std::string humanDuration(std::int64_t seconds);

}  // namespace internal::docker
