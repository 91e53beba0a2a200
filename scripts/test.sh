#!/usr/bin/env bash
# Builds everything in Debug mode with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test. Extra arguments go to ctest (for example: -L core, -R tst_logging).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
build="$here/build/test"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQC_SANITIZE=ON
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
