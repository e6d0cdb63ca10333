// Values the build fills in for the update program and the in-process
// updater. Our own builds default to loopback, so nothing the suite runs
// reaches another machine; a release build passes them as -D definitions.
//
// Threads: the setters are for tests and run before any reader starts.
#pragma once

#include <cstdint>
#include <string>

// The host that list.dll is fetched from at start-up (port 80).
#ifndef GH_UPDATE_WEB_HOST
#define GH_UPDATE_WEB_HOST "127.0.3.1"
#endif
// The maker's web site that the failure messages name.
#ifndef GH_MAKER_SITE
#define GH_MAKER_SITE "http://127.0.0.1/"
#endif
// The command line the client gives the update program (7 ASCII letters).
#ifndef GH_LAUNCH_TOKEN
#define GH_LAUNCH_TOKEN "QlmUpdt"
#endif
// The Ed25519 public key (64 hexadecimal digits) that signs client files.
// Empty: an unsigned build, which says so in its log.
#ifndef GH_UPDATE_SIGNING_KEY
#define GH_UPDATE_SIGNING_KEY ""
#endif

inline constexpr uint16_t kUpdateWebPort = 80;

std::string UpdateWebHost();
void SetUpdateWebHostForTests(const std::string& host);  // "" restores the built-in one
// The key in force; false in an unsigned build.
bool UpdateSigningKey(uint8_t key[32]);
void SetUpdateSigningKeyForTests(const std::string& hex);  // "" restores the built-in one
