#pragma once
// The whole server in one process and one I/O thread: binds its three listeners (or says
// clearly which address is taken), the web and realtime ones in TLS when given a certificate;
// writes the admin token; prints where they are; serves until SIGINT or SIGTERM.

#include <iosfwd>

#include "refserver/options.h"

namespace refserver {

// 0 after a signal, 1 when the database or a listener cannot be had (the reason on `errors`).
int Serve(const ServerOptions& options, std::ostream& out, std::ostream& errors);

}  // namespace refserver
