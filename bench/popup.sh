#!/usr/bin/env bash
# Pop-up churn benchmark of the application against a bare web-engine window.
# Usage: bench/popup.sh [BUILD_DIR] [RUNS] [CYCLES] [WARMUP]. The last line
# printed holds the memory growth of both and the time ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target orva-meralt-test popup_bare_window >/dev/null
node "$root/bench/popup/popup_churn.mjs" "$build/app/orva-meralt-test" "$build/bench/popup_bare_window" \
  "${2:-3}" "${3:-40}" "${4:-10}"
