#!/usr/bin/env bash
# Builds everything in Debug mode with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test, then gives every libFuzzer target of fuzz/ a short run (scripts/fuzz.sh, with clang in
# build/fuzz), so a target that no longer builds or crashes at once is caught. Extra arguments go
# to ctest (for example: -L core, -R tst_logging); with them the fuzz run and the ThreadSanitizer
# run of the timer family are left out.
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

    # The timer family's threads under ThreadSanitizer: only its tests, in a build directory of
    # their own (it and AddressSanitizer exclude each other). A race report fails its test, and so
    # the script.
    tsan="$here/build/tsan"
    cmake -S "$here" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQC_TSAN=ON
    cmake --build "$tsan" --parallel "$(nproc)" --target vistreltimer_tests
    (cd "$tsan" && ctest -L VistrelTimer --output-on-failure --parallel "$(nproc)" --timeout 600)
fi
