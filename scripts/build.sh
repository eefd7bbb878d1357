#!/usr/bin/env bash
# Configures and builds into build/ (or $VX_BUILD_DIR), with the extra CMake arguments in $VX_CMAKE_ARGS.
# Compiles through ccache when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VX_BUILD_DIR:-build}
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else # a build folder configured while ccache was there must not keep asking for it
    launcher=(-UCMAKE_C_COMPILER_LAUNCHER -UCMAKE_CXX_COMPILER_LAUNCHER)
fi
# shellcheck disable=SC2086 # VX_CMAKE_ARGS holds separate arguments
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=${VX_BUILD_TYPE:-RelWithDebInfo} "${launcher[@]}" ${VX_CMAKE_ARGS:-} >/dev/null
cmake --build "$dir" -j"$(nproc)"
