#!/usr/bin/env bash
# Setup, build, then run the ornel command-line tool (with the given arguments).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh ornel >/dev/null
if [ $# -eq 0 ]; then
  exec build/bin/ornel --version
fi
exec build/bin/ornel "$@"
