#!/usr/bin/env bash
# Checks that each program named is hardened as the build makes it: a
# position-independent executable (PIE), relocations resolved at start
# (BIND_NOW) and then made read-only (GNU_RELRO), stack canaries
# (__stack_chk_fail) and, with --fortified, glibc's checked functions
# (__*_chk, from _FORTIFY_SOURCE). Names what each program lacks; fails when
# one lacks anything.
#
#   check.sh [--fortified] <program>...
set -uo pipefail

fortified=0
if [ "${1:-}" = --fortified ]; then
  fortified=1
  shift
fi
if [ "$#" -eq 0 ]; then
  echo "usage: $0 [--fortified] <program>..." >&2
  exit 2
fi

failed=0
for program in "$@"; do
  if ! header=$(LC_ALL=C readelf -W -h -l -d --dyn-syms "$program" 2>&1); then
    echo "$program: not readable as an ELF file: $header"
    failed=1
    continue
  fi
  lacks=()
  # A PIE is a shared object (DYN) flagged PIE in its dynamic section.
  grep -Eq '^ +Type: +DYN ' <<<"$header" && grep -Eq '\(FLAGS_1\) .*Flags:.* PIE( |$)' <<<"$header" ||
    lacks+=("PIE")
  grep -Eq '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*Flags:.* NOW( |$)' <<<"$header" || lacks+=("BIND_NOW")
  grep -Eq '^ +GNU_RELRO ' <<<"$header" || lacks+=("GNU_RELRO")
  grep -Eq ' __stack_chk_fail(@|$)' <<<"$header" || lacks+=("stack protector (__stack_chk_fail)")
  if [ "$fortified" -eq 1 ]; then
    grep -Eq ' __[a-z_]+_chk(@|$)' <<<"$header" || lacks+=("fortified functions (__*_chk)")
  fi
  if [ "${#lacks[@]}" -gt 0 ]; then
    printf '%s lacks:' "$program"
    printf ' %s;' "${lacks[@]}"
    printf '\n'
    failed=1
  else
    echo "$program: hardened"
  fi
done
exit "$failed"
