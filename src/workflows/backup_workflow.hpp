// The backup workflow's long task: the platform stopped for a consistent copy
// (unless live), one archive of the record, the installation directory and
// the named volumes, and the platform started again.
#pragma once

#include <string>
#include <vector>

#include "internal/backup/backup.hpp"
#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class BackupWorkflow final : public Workflow {
public:
    // `restart`: start the platform again afterwards (a removal that follows does not).
    BackupWorkflow(Manager& manager, Config record, Settings settings, std::string outputPath, bool live,
                   bool restart = true);

    Result<void> execute() override;
    // Once the archive is written: the volumes it holds that are the
    // platform's own (not labelled for another application), which a removal
    // that follows may delete.
    std::vector<std::string> ownVolumes() const;

private:
    Result<void> writeArchive(const internal::backup::VolumeSource& source,
                              const std::vector<std::string>& images);

    Config record_;
    Settings settings_;
    DockerContext context_;
    std::string outputPath_;
    bool live_;
    bool restart_;
    std::string project_;
    std::vector<internal::backup::VolumeInfo> volumes_;
};

// Where a backup goes when the operator names no file: a dated name in the working directory.
std::string defaultBackupPath(const std::string& workDir);
// The progress line: "Backed up 120.0 MiB (45.2 MiB/s): velun_postgres_data".
std::string progressLine(const std::string& verb, std::uint64_t bytes, double bytesPerSecond,
                         const std::string& current);

}  // namespace workflows
