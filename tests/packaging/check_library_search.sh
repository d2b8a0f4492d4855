#!/usr/bin/env bash
# The programs given, started from a folder that holds a library of each name
# they need, load none of those: every library comes from a path the loader
# was given whole, never from the folder a program is started in.
# usage: check_library_search.sh PROGRAM...
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for program in "$@"; do
  program=$(readlink -f "$program")
  # The dynamic loader itself is never searched for.
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^ld-linux' || true)
  [ -n "$needed" ] || { echo "FAIL: no libraries listed for $program" >&2; exit 1; }
  # A real library under every needed name: the loader takes it when it looks here.
  decoy=$(ldd "$program" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p' | head -1)
  [ -f "$decoy" ] || { echo "FAIL: no library of $program found to copy" >&2; exit 1; }
  rm -f "$work"/*
  while read -r name; do cp "$decoy" "$work/$name"; done <<<"$needed"
  # The loader lists where it found each library (a name found in the current
  # folder is listed without a path) and runs nothing.
  loaded=$(cd "$work" && ldd "$program" 2>/dev/null || true)
  while read -r name; do
    line=$(grep -F "	$name " <<<"$loaded" || true)
    if [[ "$line" != *"=> /"* ]] || [[ "$line" == *"$work"* ]]; then
      echo "FAIL: $(basename "$program") takes $name from the folder it is started in: ${line:-not listed}" >&2
      status=1
    fi
  done <<<"$needed"
done
exit $status
