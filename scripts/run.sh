#!/usr/bin/env bash
# Builds the application in Release mode and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_TESTS=OFF
cmake --build "$here/build/release" --target QuelixConnect
exec "$here/build/release/src/app/QuelixConnect" "$@"
