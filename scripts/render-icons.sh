#!/bin/sh
# Renders the hicolor PNG sizes from the hand-drawn SVG. The PNGs are
# committed, so only a change to the SVG needs this (and librsvg2-bin).
set -eu
cd "$(dirname "$0")/../data/icons"
id=com.ambervane.tresoria
for size in 16 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$id.svg" -o "hicolor/${size}x${size}/apps/$id.png"
done
