#!/usr/bin/env bash
# Starts the program from the build tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$here/build/default/app/trelvanis-ppk"
if [ ! -x "$bin" ]; then
  echo "the program is not built yet; the tests can be run with: make test" >&2
  exit 1
fi
exec "$bin" "$@"
