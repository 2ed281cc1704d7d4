#pragma once
// The TLS layer both connections put over their TCP socket, and the http engine over its own:
// the same verification and the same failure texts wherever the client's side speaks TLS.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace network {

// Over the caller's socket, which keeps its close-on-exec descriptor and its own close.
using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>;

// A client context that verifies the peer against `ca_file` alone, or against the system's
// trust store when it is empty; null with `why` set when the file cannot be used.
std::unique_ptr<boost::asio::ssl::context> MakeClientContext(const std::string& ca_file, std::string& why);

// Names the server for the handshake on `ssl` (a stream's native handle): SNI for a host name
// (never for an address, which SNI may not carry), and the name or address its certificate must
// hold. Empty, or why it cannot.
std::string NameServer(SSL* ssl, const std::string& host);

// One text for a failed handshake on `ssl`: the verification's own reason when the certificate
// was the cause, else `cause`.
std::string HandshakeFailure(SSL* ssl, const std::string& cause, const std::string& host, const std::string& port);

// Puts `tls` over `socket` with `context`, names the server and starts the handshake; `done`
// hears the outcome: empty, or the text of the failure (at once when the server cannot be
// named). `tls` must outlive the handshake, as the connection that holds it does.
void StartClientHandshake(std::optional<TlsStream>& tls, boost::asio::ip::tcp::socket& socket,
                          boost::asio::ssl::context& context, const std::string& host, const std::string& port,
                          std::function<void(const std::string& failure)> done);

// Frees the calling thread's OpenSSL state (its error queue and random generators) now rather
// than at its end. A detached thread calls it before its last act: the library's own cleanup at
// process exit forgets the state of threads still running, and one that ends after it leaves
// its state behind for good. Harmless in a thread that never used TLS.
void ReleaseThreadTlsState();

}  // namespace network
