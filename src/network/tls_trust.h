#pragma once
// Whom the client believes when it speaks TLS. Every request and the realtime channel verify the
// server's certificate chain and its name (or its address, for a numeric URL); nothing falls back
// to plain text. The chain ends either in the system's trust store or, when the deployment names
// one, in the campus's own CA file, and then in that file alone.

#include <string>

namespace network {

// The CA file every connection uses unless its options name another; empty: the system's trust
// store. Set once at start, before the first connection; deploy.ini's tls_ca.
void SetDefaultCaFile(std::string file);
std::string DefaultCaFile();

}  // namespace network
