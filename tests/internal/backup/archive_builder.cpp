#include "archive_builder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <nettle/sha2.h>

#include <stdexcept>

#include "internal/backup/sealed_stream.hpp"

namespace backup_tests {

using internal::backup::EntryType;
using internal::backup::Manifest;
using internal::backup::ManifestEntry;

namespace {

la_ssize_t appendTo(archive*, void* data, const void* buffer, size_t length) {
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

void write(archive* a, const BuiltEntry& item) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    archive_entry_set_perm(e, item.kind == Kind::Symlink ? 0777 : item.mode);
    archive_entry_set_uid(e, 0);
    archive_entry_set_gid(e, 0);
    switch (item.kind) {
        case Kind::File:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()));
            break;
        case Kind::Directory:
            archive_entry_set_filetype(e, AE_IFDIR);
            break;
        case Kind::Symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, item.target.c_str());
            break;
        case Kind::Hardlink:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, item.target.c_str());
            break;
        case Kind::CharDevice:
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_rdev(e, 0x0103);
            break;
        case Kind::Fifo:
            archive_entry_set_filetype(e, AE_IFIFO);
            break;
    }
    if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    if (item.kind == Kind::File && !item.content.empty())
        archive_write_data(a, item.content.data(), item.content.size());
    archive_entry_free(e);
}

ManifestEntry listed(const BuiltEntry& item) {
    ManifestEntry entry{.name = item.name, .mode = item.kind == Kind::Symlink ? 0777u : item.mode};
    switch (item.kind) {
        case Kind::File:
            entry.type = EntryType::File;
            entry.size = item.content.size();
            entry.sha256 = sha256Hex(item.content);
            break;
        case Kind::Directory:
            entry.type = EntryType::Directory;
            break;
        case Kind::Symlink:
            entry.type = EntryType::Symlink;
            entry.target = item.target;
            break;
        case Kind::Hardlink:
            entry.type = EntryType::Hardlink;
            entry.target = item.target;
            break;
        default:
            entry.type = EntryType::File;  // no kind of the manifest's own
    }
    return entry;
}

}  // namespace

std::string sha256Hex(const std::string& bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    std::string hex;
    for (auto byte : digest) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    return hex;
}

ArchiveShape soundShape() {
    ArchiveShape shape;
    shape.entries = {
        {.name = "record/.velun-config.json", .content = shape.record},
        {.name = "install", .kind = Kind::Directory, .mode = 0755},
        {.name = "install/compose.yaml", .content = "services: {}\n"},
        {.name = "install/.env", .content = "SECRET=1\n", .mode = 0600},
        {.name = "volumes/velun_data", .kind = Kind::Directory, .mode = 0700},
        {.name = "volumes/velun_data/base", .kind = Kind::Directory, .mode = 0700},
        {.name = "volumes/velun_data/base/table", .content = std::string(3000, 'x')},
        {.name = "volumes/velun_data/current", .kind = Kind::Symlink, .target = "base/table"},
        {.name = "volumes/velun_data/twin",
         .kind = Kind::Hardlink,
         .target = "volumes/velun_data/base/table"},
    };
    return shape;
}

std::string buildArchive(const ArchiveShape& shape) {
    Manifest manifest;
    manifest.programVersion = "1.0.0";
    manifest.created = "2026-12-16T16:30:00Z";
    manifest.record = shape.record;
    manifest.project = "velun";
    manifest.imageIds = {"sha256:0123abcd"};
    for (const auto& volume : shape.volumes) manifest.volumes.push_back({.name = volume, .labels = {}});
    for (const auto& item : shape.entries) manifest.entries.push_back(listed(item));
    if (shape.editManifest) shape.editManifest(manifest);

    if (shape.legacy) manifest.formatVersion = 1;

    std::string bytes;
    archive* a = archive_write_new();
    if (shape.legacy) archive_write_add_filter_zstd(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &bytes, nullptr, appendTo, nullptr);
    for (const auto& item : shape.entries) write(a, item);
    for (const auto& item : shape.unlisted) write(a, item);
    if (shape.withManifest) {
        const std::string text =
            shape.manifestText.empty() ? internal::backup::manifestToJson(manifest) : shape.manifestText;
        write(a, {.name = "manifest.json", .content = text});
        if (!shape.legacy && shape.withManifestDigest)
            write(a, {.name = "manifest.sha256", .content = sha256Hex(text) + "  manifest.json\n"});
    }
    for (const auto& item : shape.trailing) write(a, item);
    archive_write_close(a);
    archive_write_free(a);
    if (shape.legacy) return bytes;
    return internal::backup::sealedArchiveOf(bytes + shape.afterEnd);
}

}  // namespace backup_tests
