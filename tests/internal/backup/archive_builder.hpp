// Archives made by hand for the reader's tests: a list of entries, the
// manifest that lists them, and the ways a hostile archive departs from both.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/backup/backup.hpp"

namespace backup_tests {

enum class Kind { File, Directory, Symlink, Hardlink, CharDevice, Fifo };

struct BuiltEntry {
    std::string name;
    Kind kind = Kind::File;
    std::string content;  // files
    std::string target;   // links
    unsigned mode = 0644;
};

struct ArchiveShape {
    std::vector<BuiltEntry> entries;
    std::string record = "{\"install_dir\": \"/srv/VELUN/ZiruRuvez\", \"version\": \"latest\"}";
    std::vector<std::string> volumes = {"velun_data"};
    // Applied to the manifest once it lists the entries.
    std::function<void(internal::backup::Manifest&)> editManifest;
    // Entries written but not listed, before the manifest.
    std::vector<BuiltEntry> unlisted;
    // Entries written after the manifest.
    std::vector<BuiltEntry> trailing;
    bool withManifest = true;
    std::string manifestText;  // when set, written in place of the real manifest
    bool withManifestDigest = true;
    // Bytes inside the compressed tar, after its two closing blocks.
    std::string afterEnd;
    // As earlier versions wrote it: format 1, no manifest digest, libarchive's
    // zstd filter without a checksum, no seal.
    bool legacy = false;
};

// A sound archive: the record, an installation directory and one volume with a link inside.
ArchiveShape soundShape();

// The archive's bytes: the tar in a checksummed zstd frame with its seal (or as `legacy` says).
std::string buildArchive(const ArchiveShape& shape);

// The SHA-256 of `bytes`, as the manifest writes it.
std::string sha256Hex(const std::string& bytes);

}  // namespace backup_tests
