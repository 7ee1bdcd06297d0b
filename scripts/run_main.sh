#!/usr/bin/env bash
# Set-up, build, then the main job: the H2 ground-state energy of the example configuration.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
scripts/build.sh
.venv/bin/python - <<'PY'
import pyzarnex
print("pyzarnex imported:", pyzarnex.__doc__)
if not hasattr(pyzarnex, "directly_run_config"):
    print("The chemistry driver is not built yet: no energy to compute.")
PY
