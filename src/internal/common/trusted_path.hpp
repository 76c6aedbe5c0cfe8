// Whether a path another local user could have prepared may be used: the rule
// OpenSSH's StrictModes and sudo apply to the files they act on. The program
// may run as root in a folder it did not make, so before it changes anything
// there, what it reads to decide (the record, the update journal) and what it
// deletes or writes through (the installation directory) must be its own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "internal/common/error.hpp"

namespace internal::common {

// The users whose files are trusted: root, the user running the program and,
// when root runs it on a user's behalf (sudo's SUDO_UID, pkexec's
// PKEXEC_UID), that user too, so that `sudo velun ...` works in one's own folder.
struct TrustedOwners {
    std::vector<uid_t> uids;

    // The effective user, root, and under root the users named by SUDO_UID and PKEXEC_UID.
    static TrustedOwners ofThisProcess();
    bool trusts(uid_t uid) const;
};

// What a symbolic link at the path means.
enum class LinkRule {
    Refuse,  // never used through a link: it could lead anywhere
    Follow,  // allowed when the link and what it leads to both pass
};

// Passes when nothing is at `path`, or when what is there is owned by a
// trusted user and may be written by no one else: neither by
// others, nor by its group unless that group is its owner's own (the owner's
// primary group, with no other member). `what` names the path in the error:
// "unsafe <what> <path>: <reason> (owner <name>, uid <n>, mode <octal>)", the
// path and the owner's name escaped. A status that cannot be read fails with
// "cannot check <what> <path>: <reason>".
// What is there need not be of the kind expected: a file where a folder
// belongs fails the step that uses it, with that step's own error.
Result<void> checkTrustedPath(const std::string& what, const std::string& path, LinkRule links,
                              const TrustedOwners& owners);

// The same rule for a file already open: `status` is what fstat gave for it.
Result<void> checkTrustedStatus(const std::string& what, const std::string& path, const struct stat& status,
                                const TrustedOwners& owners);

}  // namespace internal::common
