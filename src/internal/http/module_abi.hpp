// The plain C table between the programs and the download module, the shared
// object that holds everything needing libcurl and OpenSSL. Keeping those
// libraries out of the programs' own start lets the window open without them.
#pragma once

#include <stddef.h>

extern "C" {

// Bumped whenever the table or the meaning of a call changes: a module of
// another version is refused instead of being called wrongly.
inline constexpr unsigned kVelunDownloadModuleAbi = 4;

// The one symbol the module exports; it gives the module's table.
inline constexpr const char* kVelunDownloadModuleEntry = "velun_download_module";

// Receives each piece of a 200 response's body; 0 goes on, anything else stops the transfer.
typedef int (*VelunBodySink)(void* context, const char* data, size_t length);

// A SHA-256 being computed piece by piece; only the module knows what it holds.
typedef struct VelunSha256State VelunSha256State;

// What a GET came to.
enum VelunGetOutcome {
    // The final status is in *status; its body reached the sink only when it is 200.
    kVelunGetDone = 0,
    // The sink asked to stop; the caller knows why.
    kVelunGetStoppedBySink = 1,
    // The request could not be sent or broke off; the reason is in `error`.
    kVelunGetFailed = 2,
    // Nothing answered at the address (no socket there, refused, or not ours
    // to connect to): nothing was sent. Only an engine request says so.
    kVelunGetNotConnected = 3,
};

// Receives each piece of an engine's answer with its status, whatever the status;
// 0 goes on, anything else stops the transfer.
typedef int (*VelunEngineSink)(void* context, long status, const char* data, size_t length);

// One request to the Docker engine's API on a Unix socket.
struct VelunEngineRequest {
    const char* socketPath;
    // "GET", "POST" or "DELETE".
    const char* method;
    // The request target: a path with its query, such as "/containers/ID/archive?path=/x".
    const char* target;
    // A POST's JSON body and its length; NULL for none.
    const char* body;
    size_t bodyLength;
    // A descriptor that becomes readable to end the transfer at once
    // (kVelunGetStoppedBySink); -1 for none.
    int stopFd;
    long connectTimeoutMilliseconds;
    // A transfer that moves no byte for this long is failed.
    long stallSeconds;
    // The whole request is failed after this long; 0 for no limit.
    long timeoutMilliseconds;
};

// One HTTPS request to a name pinned to an address, asking only whether a
// server answers there.
struct VelunProbeRequest {
    // The name the request is for (the URL's host and the TLS server name).
    const char* host;
    // The address the name is pinned to for this request alone, whatever the resolver says.
    const char* address;
    unsigned port;
    // The whole request, connection included, ends after this long.
    long timeoutMilliseconds;
    const char* userAgent;
};

// What a probe learned; the texts are NUL-terminated and cut short to fit.
struct VelunProbeReport {
    // The response's status, 0 when none came.
    long status;
    // The server certificate's subject and expiry as the TLS library wrote them ("" when not seen).
    char certificateSubject[256];
    char certificateExpiry[64];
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
    // One GET of https://<host>:<port>/ with the name pinned to the address, the
    // certificate not verified, no proxy and no redirect followed. 0 when any
    // HTTP response came (its status in the report), non-zero with the reason
    // in `error` otherwise.
    int (*probe)(const VelunProbeRequest* request, VelunProbeReport* report, char* error, size_t errorSize);
    // The id git gives the rest of `fd` as a blob (SHA-1 of "blob <size>\0"
    // and the content, `size` bytes of it): 0, the errno of a failed read, or
    // -1 when the digest failed or the content was not `size` bytes long.
    int (*gitBlobSha1)(int fd, unsigned long long size, unsigned char digest[20]);
    // An incremental SHA-256, for bytes that pass through the program rather
    // than sit in a file. sha256Begin gives a fresh state, or NULL when none
    // could be made; sha256Update adds `length` bytes; sha256Final writes the
    // digest of everything added since the start and starts the state afresh;
    // both give 0, or -1 when the digest failed (the state is then of no
    // further use but to be ended). sha256End frees the state; NULL is allowed.
    VelunSha256State* (*sha256Begin)(void);
    int (*sha256Update)(VelunSha256State* state, const void* data, size_t length);
    int (*sha256Final)(VelunSha256State* state, unsigned char digest[32]);
    void (*sha256End)(VelunSha256State* state);
    // One request to the engine's API socket, through no proxy, following no
    // redirect; every piece of the answer reaches the sink. Gives a
    // VelunGetOutcome, the status in *status once one came.
    int (*engineRequest)(const VelunEngineRequest* request, VelunEngineSink sink, void* context, long* status,
                         char* error, size_t errorSize);
};

typedef const VelunDownloadModule* (*VelunDownloadModuleEntry)(void);

}  // extern "C"
