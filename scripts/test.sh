#!/usr/bin/env bash
# Builds everything in Debug mode with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test, then gives every libFuzzer target of fuzz/ a short run (scripts/fuzz.sh, with clang in
# build/fuzz), so a target that no longer builds or crashes at once is caught. Extra arguments go
# to ctest (for example: -L core, -R tst_logging); with them the fuzz run is left out.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
build="$here/build/test"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQC_SANITIZE=ON
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
if [ $# -eq 0 ]; then
    QC_FUZZ_SMOKE=1 QC_FUZZ_PARALLEL="$(nproc)" "$here/scripts/fuzz.sh" "${QC_FUZZ_SMOKE_SECONDS:-10}"
fi
