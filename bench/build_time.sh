#!/usr/bin/env bash
# Cold build time of one revision, as scripts/build.sh configures it (Release,
# tests on, unity on), without ccache, two jobs pinned to two cores.
# Usage: bench/build_time.sh REV LABEL [CORES]   (CORES default 0,1)
# Appends "LABEL rev=REV wall=… compile_steps=… cpu_user=… cpu_sys=…" to
# build-time.txt in the current folder. The timed region is `cmake --build`;
# compile steps sum the .o steps of .ninja_log. Alternate two revisions round
# by round and compare them within a round.
set -euo pipefail
rev=$1; label=$2; cores=${3:-0,1}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$PWD/build-time.txt
work=$(mktemp -d)
trap 'git -C "$root" worktree remove --force "$work/src" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
git -C "$root" worktree add --detach "$work/src" "$rev" >/dev/null 2>&1
cd "$work/src"
export CCACHE_DISABLE=1
py=$root/.venv/bin/python
taskset -c "$cores" cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=Release -DZARNEX_BUILD_TESTS=ON \
  -DZARNEX_BUILD_BENCH=OFF -DCMAKE_POLICY_VERSION_MINIMUM=3.5 -DPython_EXECUTABLE="$py" \
  -Dpybind11_DIR="$("$py" -m pybind11 --cmakedir)" > configure.log 2>&1
start=$(date +%s)
/usr/bin/time -f "%U %S" -o cpu.txt taskset -c "$cores" cmake --build build -j2 > build.log 2>&1
wall=$(( $(date +%s) - start ))
compile=$(awk 'NR>1 && $4 ~ /\.o$/ { s += ($2-$1)/1000.0 } END { printf "%d", s }' build/.ninja_log)
read -r user sys < cpu.txt
echo "$label rev=$rev wall=${wall}s compile_steps=${compile}s cpu_user=${user}s cpu_sys=${sys}s" >> "$out"
