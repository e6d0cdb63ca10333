#!/usr/bin/env bash
# Starts the game-hall client from the build folder, with the local hall
# server on loopback (the client's built-in servers default to
# 127.0.0.1:15168). The hall's users, rooms and bulletins come from
# data/hall.txt; when the build folder has no room list (list.dll), or one
# older than that file, it is written from the same file. When no display is available the client
# runs on its headless screen.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
root=$(cd "$(dirname "$0")/.." && pwd)
data="$root/data/hall.txt"
if [ ! -e "$bin/list.dll" ] || [ "$data" -nt "$bin/list.dll" ]; then
  description=$(mktemp)
  grep -E '^(version|server|room)\|' "$data" > "$description"
  "$bin/listdll_writer" "$description" "$bin/list.dll"
  rm -f "$description"
fi
server_pid=
if ! (exec 3<>/dev/tcp/127.0.0.1/15168) 2>/dev/null; then
  "$bin/hall_server" --port 15168 --address 127.0.0.1 --data "$data" &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
  # The client's first connect should find the server listening.
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/15168) 2>/dev/null && break
    sleep 0.1
  done
fi
# Libraries of the display (the D-Bus and GL clients) keep memory until exit
# that the leak checker of the sanitizer build would report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
# Started as the launcher starts it, so the client does not hand over to it.
"$bin/Quelmo.exe" launcherCall "${@:2}"
