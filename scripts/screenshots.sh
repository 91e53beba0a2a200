#!/usr/bin/env bash
# Builds the application, starts the real main window on the offscreen platform, walks through
# the screens built so far and writes a PNG of each into build/screenshots/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qc_screenshots --parallel 6
out="$here/build/screenshots"
rm -rf "$out"
mkdir -p "$out"
# The window runs with settings, log and data folders of its own, never the user's.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/runtime" && chmod 700 "$scratch/runtime"
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch" QT_QPA_PLATFORM=offscreen \
    "$build/tools/qc_screenshots" "$out"
# The V9 frame with emulated devices and a back end of our own: built with the test fixtures and
# run under umockdev-wrapper, which lets it add emulated USB serial devices.
screens="$here/build/screens"
cmake -S "$here" -B "$screens" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQC_BUILD_TESTS=ON >/dev/null
cmake --build "$screens" --target qc_v9screenshots qc_loginscreenshots qc_keshscreenshots qc_updatescreenshots \
    qc_timerdialogscreenshots qc_timerfirmwarescreenshots --parallel 6
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.debug=false" \
    umockdev-wrapper "$screens/tests/gui/qc_v9screenshots" "$out"
# Both login screens with loopback stand-ins for the identity services' sign-in pages.
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.debug=false" \
    "$screens/tests/gui/qc_loginscreenshots" "$out"
# The Kesh overview with one and with two emulated Kesh transponders, in the three languages.
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.debug=false" \
    umockdev-wrapper "$screens/tests/VistrelKesh/qc_keshscreenshots" "$out"
# The application update dialog in each language, against the same kind of back end.
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.debug=false" \
    "$screens/tests/gui/qc_updatescreenshots" "$out"
# The timer screen's help panels and dialogs, with an emulated cradle, in the three languages.
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.debug=false" \
    umockdev-wrapper "$screens/tests/gui/qc_timerdialogscreenshots" "$out"
# The timer firmware bars and dialogs, from the offer to the result, with the emulated cradle.
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.debug=false" \
    umockdev-wrapper "$screens/tests/gui/qc_timerfirmwarescreenshots" "$out"
echo "screenshots in $out"
