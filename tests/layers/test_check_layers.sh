#!/usr/bin/env bash
# The layer check must refuse an upward include, Qt outside its backend, and an unknown folder,
# and accept a tree that keeps the table.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

make_tree() {
  rm -rf "${tree:?}"/*
  mkdir -p "$tree"/{util,loop,network,uikit/qt,app}
  printf '#include <sys/socket.h>\n#include "util/text.h"\n' >"$tree/loop/message_loop.h"
  printf '#include "loop/message_loop.h"\n' >"$tree/network/http_client.h"
  printf '#include <QWidget>\n#include "uikit/control.h"\n' >"$tree/uikit/qt/window.cpp"
  printf '#include "uikit/qt/window.h"\n' >"$tree/app/main.cpp"
  : >"$tree/util/text.h" >"$tree/uikit/control.h"
}

expect() {
  local want=$1 what=$2
  if "$check" "$tree" >/dev/null 2>&1; then got=pass; else got=fail; fi
  [[ $got == "$want" ]] || { echo "FAILED: $what: expected $want, got $got" >&2; exit 1; }
}

make_tree; expect pass "a tree that keeps the table"
make_tree; printf '#include "network/http_client.h"\n' >>"$tree/loop/message_loop.h"; expect fail "loop including network"
make_tree; printf '#include "uikit/qt/window.h"\n' >"$tree/network/x.cpp"; expect fail "network including the Qt backend"
make_tree; printf '#include <QString>\n' >"$tree/app/main.cpp"; expect fail "Qt outside the backend"
make_tree; printf '#include <QtCore/QObject>\n' >"$tree/uikit/control.h"; expect fail "Qt in the toolkit core"
make_tree; mkdir -p "$tree/gadgets"; : >"$tree/gadgets/x.h"; expect fail "a folder without a row"
echo "check_layers: all cases behave"
