#!/usr/bin/env bash
# The programs given start without the network and workbook stacks: none of
# them names libcurl, OpenSSL, libxlsxwriter or libzip among the libraries the
# dynamic loader maps at start (they come with the modules, when first needed).
# usage: check_start_libraries.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || { echo "FAIL: no libraries listed for $program" >&2; exit 1; }
  heavy=$(grep -E '^lib(curl|ssl|crypto|xlsxwriter|zip)\.' <<<"$needed" || true)
  if [ -n "$heavy" ]; then
    echo "FAIL: $(basename "$program") loads at start: $(tr '\n' ' ' <<<"$heavy")" >&2
    status=1
  fi
done
exit $status
