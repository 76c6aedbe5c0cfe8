// The plain C table between the programs and the download module, the shared
// object that holds everything needing libcurl and OpenSSL. Keeping those
// libraries out of the programs' own start lets the window open without them.
#pragma once

#include <stddef.h>

extern "C" {

// Bumped whenever the table or the meaning of a call changes: a module of
// another version is refused instead of being called wrongly.
inline constexpr unsigned kVelunDownloadModuleAbi = 2;

// The one symbol the module exports; it gives the module's table.
inline constexpr const char* kVelunDownloadModuleEntry = "velun_download_module";

// Receives each piece of a 200 response's body; 0 goes on, anything else stops the transfer.
typedef int (*VelunBodySink)(void* context, const char* data, size_t length);

// What a GET came to.
enum VelunGetOutcome {
    // The final status is in *status; its body reached the sink only when it is 200.
    kVelunGetDone = 0,
    // The sink asked to stop; the caller knows why.
    kVelunGetStoppedBySink = 1,
    // The request could not be sent or broke off; the reason is in `error`.
    kVelunGetFailed = 2,
};

struct VelunDownloadModule {
    unsigned abiVersion;
    // The HTTP client's process-wide set-up: 0, or non-zero with the reason in `error`.
    int (*initialize)(char* error, size_t errorSize);
    // One GET of `url`, redirects followed, with the build's time limits and the
    // proxy variables of the environment; gives a VelunGetOutcome.
    int (*get)(const char* url, const char* userAgent, VelunBodySink sink, void* context, long* status,
               char* error, size_t errorSize);
    // SHA-256 of what is left to read from `fd` into `digest`: 0, the errno of
    // a failed read, or -1 when the digest itself failed.
    int (*sha256)(int fd, unsigned char digest[32]);
    // The id git gives the rest of `fd` as a blob (SHA-1 of "blob <size>\0"
    // and the content, `size` bytes of it): 0, the errno of a failed read, or
    // -1 when the digest failed or the content was not `size` bytes long.
    int (*gitBlobSha1)(int fd, unsigned long long size, unsigned char digest[20]);
};

typedef const VelunDownloadModule* (*VelunDownloadModuleEntry)(void);

}  // extern "C"
