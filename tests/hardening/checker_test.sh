#!/usr/bin/env bash
# The hardening check itself: a small program built with all the hardening
# passes it, and built without each part in turn fails it, named.
#
#   checker_test.sh <C compiler>
set -uo pipefail
cc=${1:-cc}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

cat >"$dir/program.c" <<'C'
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
  char name[64];
  strcpy(name, argc > 1 ? argv[1] : "x");
  puts(name);
  return 0;
}
C

hardened=(-O2 -fPIE -pie -fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -Wl,-z,relro,-z,now)
# name | extra flags (after the hardened ones) | what the check must name ("" for none)
cases=(
  "hardened||"
  "no PIE|-fno-PIE -no-pie|PIE"
  "lazy binding|-Wl,-z,lazy|BIND_NOW"
  "no RELRO|-Wl,-z,norelro|GNU_RELRO"
  "no canaries|-fno-stack-protector|stack protector"
  "not fortified|-U_FORTIFY_SOURCE|fortified functions"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name extra lacking <<<"$c"
  # shellcheck disable=SC2086
  if ! "$cc" "${hardened[@]}" $extra -o "$dir/program" "$dir/program.c" 2>"$dir/cc.log"; then
    echo "FAIL $name: cannot build the program"
    cat "$dir/cc.log"
    failed=1
    continue
  fi
  out=$("$here/check.sh" --fortified "$dir/program")
  rc=$?
  if [ -z "$lacking" ]; then
    [ "$rc" -eq 0 ] && [[ "$out" == *": hardened" ]] || { echo "FAIL $name: $out"; failed=1; continue; }
  else
    [ "$rc" -ne 0 ] && [[ "$out" == *"lacks:"*"$lacking"* ]] || { echo "FAIL $name: $out"; failed=1; continue; }
    # Only what is missing is named.
    n=$(grep -o ';' <<<"$out" | wc -l)
    [ "$n" -eq 1 ] || { echo "FAIL $name: more than one part named: $out"; failed=1; continue; }
  fi
  echo "ok   $name"
done
exit "$failed"
