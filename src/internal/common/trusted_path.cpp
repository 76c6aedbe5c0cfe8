// lstat, the owner against the trusted users, the write bits against the
// owner's private group, and the message that says which of them failed.
#include "internal/common/trusted_path.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>

#include "internal/common/environment.hpp"
#include "internal/common/printable.hpp"

namespace internal::common {
namespace {

// Large enough for any passwd or group entry the system hands out.
constexpr size_t kEntryBuffer = 16 * 1024;

std::optional<uid_t> uidFromVariable(const char* name) {
    const std::string text = environmentVariable(name);
    uid_t uid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return uid;
}

struct Account {
    std::string name;
    gid_t primaryGroup = 0;
};

std::optional<Account> account(uid_t uid) {
    std::vector<char> buffer(kEntryBuffer);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return Account{found->pw_name, found->pw_gid};
}

// "alice, uid 1000": the name as the system spells it (escaped), and the number that decides.
std::string ownerText(uid_t uid) {
    const auto owner = account(uid);
    return (owner ? printable(owner->name) + ", " : std::string()) + "uid " + std::to_string(uid);
}

std::string ownerName(uid_t uid) {
    const auto owner = account(uid);
    return owner ? printable(owner->name) : "uid " + std::to_string(uid);
}

// The group of a user-private-group system (Debian's default): the owner's
// primary group, named as the owner, with no member listed besides the owner.
// Its write bit lets no one else write, so a folder made under umask 002 is
// still the owner's alone. A shared primary group ("nogroup", "users") lists no
// members either, which is why the name must match.
bool isOwnersPrivateGroup(uid_t owner, gid_t gid) {
    const auto user = account(owner);
    if (!user || user->primaryGroup != gid) return false;
    std::vector<char> buffer(kEntryBuffer);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    if (user->name != found->gr_name) return false;
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member)
        if (user->name != *member) return false;
    return true;
}

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string trustedNames(const TrustedOwners& owners) {
    std::string names;
    for (uid_t uid : owners.uids) names += (names.empty() ? "" : " or ") + ownerName(uid);
    return names;
}

// Why `status` may not be used, or nothing when it may.
std::optional<std::string> objection(const struct stat& status, const TrustedOwners& owners) {
    if (!owners.trusts(status.st_uid)) return "its owner is not " + trustedNames(owners);
    if ((status.st_mode & S_IWOTH) != 0) return std::string("other users may write to it");
    if ((status.st_mode & S_IWGRP) != 0 && !isOwnersPrivateGroup(status.st_uid, status.st_gid))
        return std::string("its group may write to it");
    return std::nullopt;
}

Error unsafe(const std::string& what, const std::string& shownPath, const std::string& reason,
             const struct stat& status) {
    return Error("unsafe " + what + " " + shownPath + ": " + reason + " (owner " + ownerText(status.st_uid) +
                 ", mode " + modeText(status.st_mode) + ")");
}

}  // namespace

TrustedOwners TrustedOwners::ofThisProcess() {
    TrustedOwners owners;
    const uid_t self = ::geteuid();
    owners.uids.push_back(0);
    if (self != 0) {
        owners.uids.push_back(self);
        return owners;
    }
    // Only root acts on someone's behalf; for anyone else these variables are just text.
    for (const char* variable : {"SUDO_UID", "PKEXEC_UID"})
        if (auto uid = uidFromVariable(variable); uid && !owners.trusts(*uid)) owners.uids.push_back(*uid);
    return owners;
}

bool TrustedOwners::trusts(uid_t uid) const { return std::ranges::find(uids, uid) != uids.end(); }

Result<void> checkTrustedPath(const std::string& what, const std::string& path, LinkRule links,
                              const TrustedOwners& owners) {
    const std::string shown = printable(path);
    if (path.find('\0') != std::string::npos)
        return fail("unsafe " + what + " " + shown + ": it holds a NUL byte");
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return fail(Error::fromErrno("cannot check " + what + " " + shown, errno));
    }
    if (S_ISLNK(status.st_mode)) {
        if (links == LinkRule::Refuse) return fail(unsafe(what, shown, "it is a symbolic link", status));
        // A link's own mode means nothing; who made it does.
        if (!owners.trusts(status.st_uid))
            return fail(unsafe(what, shown,
                               "it is a symbolic link whose owner is not " + trustedNames(owners), status));
        if (::stat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) return {};
            return fail(Error::fromErrno("cannot check " + what + " " + shown, errno));
        }
    }
    if (auto reason = objection(status, owners)) return fail(unsafe(what, shown, *reason, status));
    return {};
}

Result<void> checkTrustedStatus(const std::string& what, const std::string& path, const struct stat& status,
                                const TrustedOwners& owners) {
    if (auto reason = objection(status, owners)) return fail(unsafe(what, printable(path), *reason, status));
    return {};
}

}  // namespace internal::common
