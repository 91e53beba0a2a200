#!/usr/bin/env bash
# Builds the benchmarks in Release mode into build/bench and runs them: firmware block times on an
# emulated link (V9 transponder, Tarvo, timer cradle, timer transponder), plug-to-first-byte, the
# V9 walk, the CPU, memory and log growth of the idle start screen and the V9 frame, and the timer
# cradle with 100 and 500 transponders under the timer overview (scan cycle, CPU, memory, log, GUI
# stalls). Prints one table; each figure is compared with a reference measured or known in the
# same run. QC_BENCH_SECONDS sets the steady-state windows (default 30).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
build="$here/build/bench"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_TESTS=ON -DQC_BENCH=ON \
    "${launcher[@]}" >/dev/null
cmake --build "$build" --target qc_bench --parallel "${QC_BENCH_BUILD_JOBS:-$(nproc)}"
# Every scenario gets folders of its own below a scratch root; the user's files are never touched.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/runtime" && chmod 700 "$scratch/runtime"
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch" QT_QPA_PLATFORM=offscreen \
    umockdev-wrapper "$build/bench/qc_bench"
