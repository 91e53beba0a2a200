#!/usr/bin/env bash
# Redraws the committed bitmaps in resources/images from their SVG sources in resources/images/src
# (and the busy animation). Only needed after changing a drawing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool="$here/build/tools/RenderImages"
mkdir -p "$(dirname "$tool")"
# shellcheck disable=SC2046
g++ -std=c++17 -O1 -fPIC -o "$tool" "$here/resources/tools/RenderImages.cpp" $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tool" "$here/resources/images/src" "$here/resources/images"
echo "images written to resources/images"
