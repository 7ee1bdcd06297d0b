#!/usr/bin/env bash
# Set-up, build, then the main job: the H2 ground-state energy of the example configuration.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
scripts/build.sh
.venv/bin/python examples/run_h2.py
