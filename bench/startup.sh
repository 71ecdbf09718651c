#!/usr/bin/env bash
# Start-up benchmark of the application against a bare web-engine window.
# Usage: bench/startup.sh [BUILD_DIR] [RUNS]. The last line printed holds the
# time and memory ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-7}
cmake --build "$build" --target orva-meralt startup_bare_window >/dev/null
node "$root/bench/startup/startup.mjs" "$build/app/orva-meralt" "$build/bench/startup_bare_window" "$runs"
