#!/usr/bin/env bash
# Fails when a file under src/ includes a folder its layer may not reach, or when Qt is
# included anywhere but the toolkit's Qt backend. Lower layers never include upper ones.
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}

declare -A allowed=(
  [util]=""
  [loop]="util"
  [network]="util loop"
  [config]="util loop network"
  [diag]="util loop network"
  [tasks]="util loop network config"
  [uikit]="util loop"
  [uikit/qt]="util loop uikit"
  [ui]="util loop network config diag tasks uikit"
  [netprobe]="util loop network diag"
  [engines]="util loop network diag"
  [update]="util"
  [app]="util loop network config diag tasks uikit uikit/qt ui"
)

status=0
while IFS= read -r -d '' file; do
  relative=${file#"$src"/}
  layer=${relative%%/*}
  [[ $relative == uikit/qt/* ]] && layer=uikit/qt
  if [[ ! -v allowed[$layer] ]]; then
    echo "$relative: folder '$layer' has no row in the layer table" >&2
    status=1
    continue
  fi
  while IFS=: read -r line include; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*)[">].*/\1/' <<<"$include")
    if [[ $target =~ ^Q[A-Za-z]*(/|$) ]]; then
      [[ $layer == uikit/qt ]] || { echo "$relative:$line: includes Qt ($target) outside src/uikit/qt" >&2; status=1; }
      continue
    fi
    [[ $target == */* ]] || continue
    folder=${target%%/*}
    [[ $target == uikit/qt/* ]] && folder=uikit/qt
    [[ -d $src/${target%/*} ]] || continue  # a system header such as <sys/socket.h>
    [[ $folder == "$layer" ]] && continue
    if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
      echo "$relative:$line: $layer may not include $target" >&2
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

[[ $status -eq 0 ]] && echo "layers: every include is allowed"
exit $status
