// dlopen of the download module on first use, once per process.
#include "internal/http/loader.hpp"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>

#include "build_settings.hpp"
#include "internal/common/program_files.hpp"

namespace internal::http {
namespace {

using common::fail;

constexpr const char* kLoadFailure = "could not load the download module: ";

Result<const VelunDownloadModule*> loadInstalled() {
    const std::string path = installedModulePath();
    if (path.empty()) return fail(std::string(kLoadFailure) + "cannot read this program's own path");
    return loadModule(path);
}

Result<const VelunDownloadModule*> loadAndSetUp() {
    auto module = loadedModule();
    if (!module) return module;
    char reason[256] = {};
    if ((*module)->initialize(reason, sizeof reason) != 0)
        return fail(std::string("could not set up the HTTP client: ") + reason);
    return module;
}

}  // namespace

std::string installedModulePath() { return common::besideProgram(build_settings::kDownloadModuleFromBinDir); }

Result<const VelunDownloadModule*> loadModule(const std::string& path) {
    // A path with a slash is opened as it is; the dynamic loader searches nothing.
    if (!path.starts_with('/'))
        return fail(std::string(kLoadFailure) + "\"" + path + "\" is not an absolute path");
    // Never closed: the module's code may be running on another thread at any time.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        return fail(std::string(kLoadFailure) + (reason != nullptr ? reason : path + ": unknown error"));
    }
    auto entry = reinterpret_cast<VelunDownloadModuleEntry>(::dlsym(handle, kVelunDownloadModuleEntry));
    if (entry == nullptr)
        return fail(std::string(kLoadFailure) + path + " has no entry " + kVelunDownloadModuleEntry);
    const VelunDownloadModule* module = entry();
    if (module == nullptr || module->abiVersion != kVelunDownloadModuleAbi)
        return fail(std::string(kLoadFailure) + path + " is of version " +
                    (module != nullptr ? std::to_string(module->abiVersion) : std::string("(none)")) +
                    ", this program needs version " + std::to_string(kVelunDownloadModuleAbi));
    return module;
}

Result<const VelunDownloadModule*> loadedModule() {
    static std::once_flag once;
    static std::optional<Result<const VelunDownloadModule*>> outcome;
    std::call_once(once, [] { outcome = loadInstalled(); });
    return *outcome;
}

Result<const VelunDownloadModule*> downloadModule() {
    static std::once_flag once;
    static std::optional<Result<const VelunDownloadModule*>> outcome;
    std::call_once(once, [] { outcome = loadAndSetUp(); });
    return *outcome;
}

}  // namespace internal::http
