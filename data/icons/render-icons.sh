#!/usr/bin/env bash
# Renders velun-icon.svg into the PNGs that are committed beside it: the hicolor
# sizes (window and application icon, compiled into the program and installed
# for the desktop) and Icon.png, the 256 px 8-bit greyscale metadata icon.
# Needs ImageMagick; run it again after editing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
for size in 16 32 48 64 128 256; do
  dir=hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  # Render at four times the size and scale down, so small sizes stay crisp.
  "$convert" -background none -density $((72 * size * 4 / 256)) velun-icon.svg \
    -resize "${size}x${size}" -strip PNG32:"$dir/com.quendal.velun.gui.png"
done
"$convert" -background white velun-icon.svg -flatten -colorspace Gray -depth 8 -strip \
  -define png:color-type=0 -define png:bit-depth=8 Icon.png
