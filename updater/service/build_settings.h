// Values the build fills in for the updater service. Our own builds default
// to loopback, so nothing the suite runs reaches another machine; a release
// build passes its hosts and key as -D definitions.
#pragma once

// The six built-in update sites, used with the ports 184, 8905 and 18905
// when no site file can be read or the sites do not answer.
#ifndef GH_UPDATER_BUILTIN_SITES
#define GH_UPDATER_BUILTIN_SITES "127.0.2.1", "127.0.2.2", "127.0.2.3", "127.0.2.4", "127.0.2.5", "127.0.2.6"
#endif

// The statistics host when the settings file names none (port 184).
#ifndef GH_UPDATER_STATS_HOST
#define GH_UPDATER_STATS_HOST "127.0.2.7"
#endif

// The Ed25519 public key (64 hexadecimal digits) that signs version answers
// and downloads. Empty: an unsigned build, which says so in its log.
#ifndef GH_UPDATER_SIGNING_KEY
#define GH_UPDATER_SIGNING_KEY ""
#endif
