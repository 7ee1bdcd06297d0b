#!/usr/bin/env bash
# Builds the module (and the C++ tests) in build/skbuild and installs it into .venv.
# With ZARNEX_BUILD_BENCH=ON in the environment the C++ benchmarks are built too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# The targets precompile their common headers: ccache serves files built with a
# precompiled header only with these allowances (no file uses __DATE__ or __TIME__).
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
.venv/bin/python -m pip install -q --no-build-isolation --no-deps \
  --config-settings=build-dir=build/skbuild \
  --config-settings=cmake.define.ZARNEX_BUILD_TESTS=ON \
  --config-settings=cmake.define.ZARNEX_BUILD_BENCH="${ZARNEX_BUILD_BENCH:-OFF}" \
  --config-settings=build.verbose=false .
