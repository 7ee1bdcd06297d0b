#!/usr/bin/env bash
# Set-up, build, then every test: the C++ tests under CTest and the Python tests under pytest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
scripts/build.sh
status=0
echo "== CTest =="
ctest --test-dir build/skbuild --output-on-failure -j "$(nproc)" || status=1
echo "== pytest =="
.venv/bin/pytest tests/python -q -p no:cacheprovider "$@" || status=1
exit $status
