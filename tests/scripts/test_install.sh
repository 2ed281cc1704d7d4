#!/usr/bin/env bash
# scripts/install.sh against a build folder of stand-in programs: the layout, what is skipped,
# what is required, the kept deploy.ini and the desktop entry.
set -euo pipefail
install_script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # description, command...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what" >&2; failures=$((failures + 1)); fi
}

build=$work/build
mkdir -p "$build/bin"
for program in netprobe update ping http dns; do
  printf '#!/bin/sh\necho %s\n' "$program" >"$build/bin/$program"
  chmod +x "$build/bin/$program"
done

# Without zel: the rest is installed, zel is named as skipped.
prefix="$work/campus client"
"$install_script" --build "$build" "$prefix" 2>"$work/err" >/dev/null
for program in netprobe update ping http dns; do
  check "$program installed and runnable" test "$("$prefix/bin/$program")" = "$program"
done
check "zel skipped" grep -q "zel is not in $build/bin yet; skipped" "$work/err"
check "only zel skipped" test "$(grep -c 'skipped' "$work/err")" = 1
check "no zel" test ! -e "$prefix/bin/zel"
check "config folder" test -d "$prefix/config"
check "upload folder" test -d "$prefix/upload"
check "upload folder the user's alone" test "$(stat -c %a "$prefix/upload")" = 700
check "routes folder, empty" test -d "$prefix/routes" -a -z "$(ls -A "$prefix/routes")"
check "deploy.ini" grep -q '^# web_host = ' "$prefix/bin/deploy.ini"

# A campus's deploy.ini survives a second installation, which now brings zel along.
echo "web_host = 127.0.0.9" >"$prefix/bin/deploy.ini"
printf '#!/bin/sh\necho zel\n' >"$build/bin/zel"
chmod +x "$build/bin/zel"
XDG_DATA_HOME=$work/data "$install_script" --build "$build" --desktop "$prefix" >/dev/null 2>&1
check "deploy.ini kept" test "$(cat "$prefix/bin/deploy.ini")" = "web_host = 127.0.0.9"
check "zel installed" test "$("$prefix/bin/zel")" = zel
entry=$work/data/applications/zel.desktop
check "desktop entry" grep -qx "Exec=\"$prefix/bin/zel\"" "$entry"
check "desktop entry icon" grep -qx "Icon=zel" "$entry"
for size in 16 24 32 48 64 128 256; do
  check "icon $size" test -s "$work/data/icons/hicolor/${size}x${size}/apps/zel.png"
done
if command -v desktop-file-validate >/dev/null; then check "entry valid" desktop-file-validate "$entry"; fi

# A missing engine or updater stops the installation before anything is copied.
for program in dns update; do
  mv "$build/bin/$program" "$work/$program.away"
  if "$install_script" --build "$build" "$work/other" 2>"$work/err" >/dev/null; then
    echo "FAIL: installed without $program" >&2; failures=$((failures + 1))
  fi
  check "missing $program named" grep -q "$build/bin/$program is missing; build it first" "$work/err"
  check "nothing installed without $program" test ! -e "$work/other"
  mv "$work/$program.away" "$build/bin/$program"
done
check "usage without a prefix" bash -c "! '$install_script' --build '$build' 2>/dev/null"

[[ $failures -eq 0 ]] && echo "install: every check passed"
exit $((failures > 0))
