#!/usr/bin/env bash
# Benchmark of the server test against the curl program on a local HTTPS
# server. Usage: bench/probe.sh [BUILD_DIR] [RUNS]. The last line printed is the
# median ratio of the wall times.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-60}

cmake --build "$build" --target probe_bench >/dev/null

tmp=$(mktemp -d)
node_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$node_pid" ] && wait "$node_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

bash "$root/tests/fixtures/make-certs.sh" "$tmp/certs"
# curl trusts what the test trusts: the roots embedded in the build and the test authority.
cat /etc/ssl/certs/ca-certificates.crt "$tmp/certs/ca.crt" >"$tmp/roots.pem"

unset HTTPS_PROXY https_proxy ALL_PROXY all_proxy HTTP_PROXY http_proxy NO_PROXY no_proxy REQUEST_METHOD
config='{"certs":"'"$tmp/certs"'","servers":[{"name":"web","kind":"https","routes":{"/mobile/setup/":{"json":{"service":"orva-web","reachable":true,"backend_reachable":true}}}}]}'
mkfifo "$tmp/in"
node "$root/tests/fixtures/discovery-server.mjs" "$config" <"$tmp/in" >"$tmp/out" &
node_pid=$!
exec 3>"$tmp/in"  # the fixture runs while this stays open
for _ in $(seq 100); do
  [ -s "$tmp/out" ] && break
  sleep 0.05
done
port=$(head -1 "$tmp/out" | sed -E 's/.*"web":([0-9]+).*/\1/')

ORVA_TEST_CA_FILE="$tmp/certs/ca.crt" "$build/bench/probe_bench" "https://127.0.0.1:$port/" "$tmp/roots.pem" "$runs"
