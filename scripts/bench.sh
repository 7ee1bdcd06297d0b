#!/usr/bin/env bash
# Set-up, build, install the peer packages, then run the benchmarks (arguments go to bench/run.py).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
ZARNEX_BUILD_BENCH=ON scripts/build.sh
# Peers may not move the packages the project itself runs on.
keep=$(mktemp)
.venv/bin/python -m pip freeze | grep -E '^(numpy|scipy|pyscf)==' > "$keep"
.venv/bin/python -m pip install -q -r bench/peers.txt -c "$keep"
rm -f "$keep"
.venv/bin/python bench/run.py "$@"
