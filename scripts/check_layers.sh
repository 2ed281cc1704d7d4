#!/usr/bin/env bash
# Fails when a file under src/ or tools/ includes a folder its layer may not reach, when Qt is
# included anywhere but the toolkit's Qt backend, or when the window or the session reads the
# process-wide HTTP result list (their answers come to them as values). Lower layers never
# include upper ones.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

declare -A allowed=(
  [util]=""
  [loop]="util"
  [network]="util loop"
  [config]="util loop network"
  [diag]="util loop network"
  [tasks]="util loop network config"
  [history]="util"
  [session]="util loop network config diag tasks history"
  [uikit]="util loop"
  [uikit/qt]="util loop uikit"
  [ui]="util loop network config diag tasks session history uikit"
  [netprobe]="util loop network diag history"
  [engines]="util loop network diag"
  [update]="util"
  [app]="util loop network config diag tasks session history uikit uikit/qt ui"
  [refserver]=""
  [sign]="util"
)
# Read by nobody above the network: answers reach their askers as values.
declare -A refused=(
  [session]="network/http_result_list.h"
  [ui]="network/http_result_list.h"
)

status=0
check_file() {
  local file=$1 base=$2
  local relative=${file#"$base"/}
  local layer=${relative%%/*}
  [[ $relative == uikit/qt/* ]] && layer=uikit/qt
  if [[ ! -v allowed[$layer] ]]; then
    echo "$relative: folder '$layer' has no row in the layer table" >&2
    status=1
    return
  fi
  local pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*)[">]'
  while IFS=: read -r line include; do
    local target folder
    [[ $include =~ $pattern ]] || continue
    target=${BASH_REMATCH[1]}
    if [[ $target =~ ^Q[A-Za-z]*(/|$) ]]; then
      [[ $layer == uikit/qt ]] || { echo "$relative:$line: includes Qt ($target) outside src/uikit/qt" >&2; status=1; }
      continue
    fi
    if [[ -v refused[$layer] && " ${refused[$layer]} " == *" $target "* ]]; then
      echo "$relative:$line: $layer may not read $target" >&2
      status=1
    fi
    # Only an include that names one of our folders counts; <sys/socket.h> and the like do not.
    [[ $target == */* ]] || continue
    [[ -d $root/src/${target%/*} || -d $root/tools/${target%/*} ]] || continue
    folder=${target%%/*}
    [[ $target == uikit/qt/* ]] && folder=uikit/qt
    [[ $folder == "$layer" ]] && continue
    if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
      echo "$relative:$line: $layer may not include $target" >&2
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
}

for base in "$root/src" "$root/tools"; do
  [[ -d $base ]] || continue
  while IFS= read -r -d '' file; do
    check_file "$file" "$base"
  done < <(find "$base" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done

[[ $status -eq 0 ]] && echo "layers: every include is allowed"
exit $status
