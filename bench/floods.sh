#!/usr/bin/env bash
# Floods against the main thread: the worst round trip of the launcher's
# quick command at rest and during each flood.
# Usage: bench/floods.sh [BUILD_DIR] [FLOOD_MS]. The last line printed holds
# the worst round trip of each scenario.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target orva-meralt-test >/dev/null
node "$root/bench/floods/floods.mjs" "$build/app/orva-meralt-test" "${2:-4000}"
