#!/usr/bin/env bash
# The layer check must refuse an upward include, Qt outside its backend, an unknown folder, the
# result list read by the session or the window, and a tool reaching where it may not; and
# accept a tree that keeps the table.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

make_tree() {
  rm -rf "${tree:?}"/*
  mkdir -p "$tree"/src/{util,loop,network,session,ui,uikit/qt,app} "$tree"/tools/{engines,refserver}
  printf '#include <sys/socket.h>\n#include "util/text.h"\n' >"$tree/src/loop/message_loop.h"
  printf '#include "loop/message_loop.h"\n' >"$tree/src/network/http_client.h"
  : >"$tree/src/network/http_result_list.h"
  printf '#include "network/http_client.h"\n' >"$tree/src/session/client_session.h"
  printf '#include "session/client_session.h"\n' >"$tree/src/ui/ui_frame.h"
  printf '#include <QWidget>\n#include "uikit/control.h"\n' >"$tree/src/uikit/qt/window.cpp"
  printf '#include "uikit/qt/window.h"\n#include "ui/ui_frame.h"\n' >"$tree/src/app/main.cpp"
  printf '#include "network/http_client.h"\n#include "util/text.h"\n' >"$tree/tools/engines/http_engine.cpp"
  printf '#include "refserver/server.h"\n' >"$tree/tools/refserver/main.cpp"
  : >"$tree/src/util/text.h" >"$tree/src/uikit/control.h" >"$tree/tools/refserver/server.h"
}

expect() {
  local want=$1 what=$2
  if "$check" "$tree" >/dev/null 2>&1; then got=pass; else got=fail; fi
  [[ $got == "$want" ]] || { echo "FAILED: $what: expected $want, got $got" >&2; exit 1; }
}

make_tree; expect pass "a tree that keeps the table"
make_tree; printf '#include "network/http_client.h"\n' >>"$tree/src/loop/message_loop.h"; expect fail "loop including network"
make_tree; printf '#include "uikit/qt/window.h"\n' >"$tree/src/network/x.cpp"; expect fail "network including the Qt backend"
make_tree; printf '#include <QString>\n' >"$tree/src/app/main.cpp"; expect fail "Qt outside the backend"
make_tree; printf '#include <QtCore/QObject>\n' >"$tree/src/uikit/control.h"; expect fail "Qt in the toolkit core"
make_tree; mkdir -p "$tree/src/gadgets"; : >"$tree/src/gadgets/x.h"; expect fail "a folder without a row"
make_tree; printf '#include "ui/ui_frame.h"\n' >>"$tree/src/session/client_session.h"; expect fail "session including ui"
make_tree; printf '#include "network/http_result_list.h"\n' >>"$tree/src/ui/ui_frame.h"; expect fail "the window reading the result list"
make_tree; printf '#include "network/http_result_list.h"\n' >>"$tree/src/session/client_session.h"; expect fail "the session reading the result list"
make_tree; printf '#include "session/client_session.h"\n' >>"$tree/tools/engines/http_engine.cpp"; expect fail "an engine including the session"
make_tree; mkdir -p "$tree/src/history"; printf '#include "session/client_session.h"\n' >"$tree/src/history/store.h"; expect fail "the history including the session"
make_tree; mkdir -p "$tree/src/history"; printf '#include "util/text.h"\n' >"$tree/src/history/store.h"
printf '#include "history/store.h"\n' >>"$tree/src/session/client_session.h"; expect pass "the session including the history"
make_tree; printf '#include "util/text.h"\n' >>"$tree/tools/refserver/main.cpp"; expect fail "the reference server including the client"
make_tree; mkdir -p "$tree/tools/gadgets"; : >"$tree/tools/gadgets/x.h"; expect fail "a tool without a row"
echo "layer check: every case as expected"
