#!/usr/bin/env bash
# Renders the skin's images from their SVG sources in skin-src/ into skin/img/: every image
# at 1x (name.png) and 2x (name@2x.png), the spinner as an animated GIF, and the application
# icon in its sizes (app_<size>.png). The results are committed, so the build needs none of
# these tools; run this after changing a source and commit both.
#   scripts/render_skin.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/skin-src
out=$root/skin/img

need() {  # command, Debian package that provides it
  command -v "$1" >/dev/null || { echo "render_skin: '$1' is missing; install it with: apt-get install $2" >&2; exit 1; }
}
need rsvg-convert librsvg2-bin
need convert imagemagick
need fc-list fontconfig
# The level badges carry Chinese text in the skin's own font.
[[ $(fc-list : family) == *"Noto Sans CJK SC"* ]] ||
  { echo "render_skin: the font 'Noto Sans CJK SC' is missing; install it with: apt-get install fonts-noto-cjk" >&2; exit 1; }

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # source.svg, output.png, zoom
  rsvg-convert --zoom "$3" --format png --output "$2" "$1"
}

# Plain images: one source per image, the same drawing at both scales.
for svg in "$src"/*.svg; do
  name=$(basename "$svg" .svg)
  case $name in loading | app | app-*) continue ;; esac
  render "$svg" "$out/$name.png" 1
  render "$svg" "$out/$name@2x.png" 2
done

# The application icon: 16 and 24 px have their own drawings, the larger sizes scale the 32 px one.
render "$src/app-16.svg" "$out/app_16.png" 1
render "$src/app-16.svg" "$out/app_16@2x.png" 2
render "$src/app-24.svg" "$out/app_24.png" 1
render "$src/app-24.svg" "$out/app_24@2x.png" 2
for size in 32 48 64 128 256; do
  zoom=$(awk -v s="$size" 'BEGIN { print s / 32 }')
  render "$src/app.svg" "$out/app_$size.png" "$zoom"
  render "$src/app.svg" "$out/app_$size@2x.png" "$(awk -v z="$zoom" 'BEGIN { print z * 2 }')"
done

# The spinner: twelve frames, a turn per second. GIF transparency is all or nothing, so each
# frame's soft edges are blended onto a colour between the light backgrounds it sits on
# (page, side panel, white rows) before the faint ones are cut away.
matte='#F0F5FA'
spinner() {  # zoom, output.gif
  local frames=()
  for step in $(seq 0 11); do
    local frame=$work/frame_$1_$(printf '%02d' "$step")
    sed "s/ANGLE/$((step * 30))/" "$src/loading.svg" >"$frame.svg"
    render "$frame.svg" "$frame.png" "$1"
    convert "$frame.png" \
      \( +clone -background "$matte" -alpha remove -alpha off \) \
      \( -clone 0 -alpha extract -threshold 35% \) \
      -delete 0 -compose CopyOpacity -composite "$frame.gif"
    frames+=("$frame.gif")
  done
  convert -delay 8 -loop 0 -dispose background "${frames[@]}" "$2"
}
spinner 1 "$out/loading.gif"
spinner 2 "$out/loading@2x.gif"

echo "render_skin: $(find "$out" -type f | wc -l) files, $(du -sk "$out" | cut -f1) KB in ${out#"$root"/}"
