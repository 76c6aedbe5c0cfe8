// Fuzz target: the history of what ran. Input: the whole file. Any bytes read
// back as records or fail with a message, never crash; every record read has
// the shape the reader promises and writes back as a line that reads back the
// same; the file read through its loader gives what its text parses to; and a
// record appended after any text (a line cut short included) is read back
// last, the records before it kept.
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "internal/config/run_history.hpp"

namespace {

using fuzz::require;
using internal::config::RunRecord;

const RunRecord kAppended{.what = "backup",
                          .started = 1798996740,
                          .ended = 1798996800,
                          .outcome = "succeeded",
                          .archiveBytes = 42,
                          .checked = true,
                          .error = {}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto records = internal::config::parseRunHistory(text);
    require(records.size() <= internal::config::kRunHistoryMaxRecords, "at most the newest records are kept");
    for (const RunRecord& record : records) {
        require(internal::config::isRunWord(record.what) && internal::config::isRunWord(record.outcome),
                "a record's what and outcome are words", record.what + " " + record.outcome);
        require(record.error.size() <= internal::config::kRunErrorMaxBytes, "an error is cut short",
                fuzz::escaped(record.error));
        const std::string line = internal::config::runRecordLine(record);
        const auto again = internal::config::parseRunHistory(line);
        require(again.size() == 1 && again[0] == record, "a record written reads back the same",
                fuzz::escaped(line));
    }

    const std::string directory = fuzz::scratchDirectory();
    const std::string path = directory + "/" + internal::config::kRunHistoryFileName;
    fuzz::writeFile(path, text);
    const auto loaded = internal::config::LoadRunHistory(directory);
    require(loaded.has_value(), "a history file of ours loads", loaded ? "" : loaded.error().message());
    require(*loaded == records, "the loader reads what the text holds");

    require(internal::config::AppendRunRecord(directory, kAppended).has_value(), "a run can be appended");
    auto expected = records;
    expected.push_back(kAppended);
    if (expected.size() > internal::config::kRunHistoryMaxRecords) expected.erase(expected.begin());
    const auto after = internal::config::LoadRunHistory(directory);
    require(after.has_value() && *after == expected, "an appended run is read back last, the others kept",
            fuzz::escaped(fuzz::readFile(path)));
    return 0;
}
