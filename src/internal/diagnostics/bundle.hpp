// The diagnostics bundle: one gzip-compressed tar archive with the report,
// the record, the Compose files, the containers' list, the last log lines of
// every service and the engine's information, every secret masked: by its
// key, and every value of .env and velun.env wherever it appears.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/diagnostics/report.hpp"

namespace internal::diagnostics {

using common::Result;

struct BundleEntry {
    std::string name;  // the path inside the archive's folder
    std::string content;

    bool operator==(const BundleEntry&) const = default;
};

struct BundleInputs {
    std::string workDir;
    Report report;
    std::chrono::seconds childLimit{10};
    int logLines = 500;
};

// The archive's folder: every entry lies inside it.
inline constexpr const char* kBundleFolder = "velun-diagnostics";
// The entry that says how many values of the environment files were masked where.
inline constexpr const char* kMaskedValuesEntry = "masked-values.txt";

// How many values of the environment files were masked in one entry.
struct MaskedValues {
    std::string entry;
    std::size_t count = 0;

    bool operator==(const MaskedValues&) const = default;
};

struct Bundle {
    std::vector<BundleEntry> entries;
    std::vector<MaskedValues> masked;  // the entries with any, in the bundle's order
};

// What goes into the bundle, masked already. What could not be gathered is
// listed, with why, in "not-collected.txt"; the values masked, in kMaskedValuesEntry.
Bundle collectBundle(const BundleInputs& inputs);

// Writes the entries as <kBundleFolder>/<name>, mode 0600, into a tar
// archive compressed with gzip at `file`: a temporary file beside it (0600),
// flushed to disk and renamed over it. Fails with "failed to write the
// diagnostics bundle <file>: <cause>".
Result<void> writeArchive(const std::string& file, const std::vector<BundleEntry>& entries);

// collectBundle, then writeArchive; gives what was masked where.
Result<std::vector<MaskedValues>> writeBundle(const std::string& file, const BundleInputs& inputs);

}  // namespace internal::diagnostics
