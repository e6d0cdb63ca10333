#!/usr/bin/env bash
# Starts the game-hall client from the build folder. When no display is
# available the client runs on its headless screen.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
# Started as the launcher starts it, so the client does not hand over to it.
exec "$bin/Quelmo.exe" launcherCall "${@:2}"
