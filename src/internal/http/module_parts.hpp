// The calls of the download module's table, each in its own file.
#pragma once

#include <stddef.h>

#include "internal/http/module_abi.hpp"

namespace internal::http {

int initializeHttpClient(char* error, size_t errorSize);
int httpGet(const char* url, const char* userAgent, VelunBodySink sink, void* context, long* status,
            char* error, size_t errorSize);
int sha256OfDescriptor(int fd, unsigned char digest[32]);
int probeHttps(const VelunProbeRequest* request, VelunProbeReport* report, char* error, size_t errorSize);
int gitBlobSha1OfDescriptor(int fd, unsigned long long size, unsigned char digest[20]);
VelunSha256State* beginSha256();
int updateSha256(VelunSha256State* state, const void* data, size_t length);
int finalSha256(VelunSha256State* state, unsigned char digest[32]);
void endSha256(VelunSha256State* state);
int engineRequest(const VelunEngineRequest* request, VelunEngineSink sink, void* context, long* status,
                  char* error, size_t errorSize);

// Copies `text` into a caller's error buffer, cut short to fit.
void copyError(const char* text, char* error, size_t errorSize);

}  // namespace internal::http
