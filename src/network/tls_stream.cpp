/*
 * Gives every TLS connection one way to check its server. MakeClientContext builds a context that
 * insists on a verified peer. NameServer binds the expected name or address to one stream's
 * handle. StartClientHandshake puts these together over the caller's socket, and HandshakeFailure
 * turns any failure into a single text. The default CA file is kept in a function-local string
 * behind a mutex, so a setter and readers on other threads never see it half-written.
 */
#include "network/tls_stream.h"

#include <arpa/inet.h>
#include <unistd.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "network/tls_trust.h"

namespace network {
namespace {

namespace ssl = boost::asio::ssl;

// Guards only the slot below; the function-local static is built on first use, so no static
// initialisation order matters.
std::mutex default_lock;
std::string& DefaultCaFileSlot() {
  static std::string file;
  return file;
}

bool IsAddress(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace

void SetDefaultCaFile(std::string file) {
  std::lock_guard<std::mutex> guard(default_lock);
  DefaultCaFileSlot() = std::move(file);
}

std::string DefaultCaFile() {
  std::lock_guard<std::mutex> guard(default_lock);
  return DefaultCaFileSlot();
}

std::unique_ptr<ssl::context> MakeClientContext(const std::string& ca_file, std::string& why) {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  // With SSLv2, SSLv3, TLS 1.0 and 1.1 all refused, only TLS 1.2 and later can be agreed.
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  context->set_verify_mode(ssl::verify_peer);
  boost::system::error_code error;
  if (ca_file.empty()) {
    context->set_default_verify_paths(error);
    if (error) why = "cannot use the system's trust store: " + error.message();
  } else if (::access(ca_file.c_str(), R_OK) != 0) {
    // The library's own text for this is only "asio.ssl error".
    why = "cannot use the CA file " + ca_file + ": " + std::strerror(errno);
    return nullptr;
  } else {
    context->load_verify_file(ca_file, error);
    if (error) why = "cannot use the CA file " + ca_file + ": it holds no PEM certificate";
  }
  // Any error yields null rather than a context with a partial or missing trust store.
  return error ? nullptr : std::move(context);
}

std::string NameServer(SSL* ssl, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (IsAddress(host)) {
    // An address is matched against the certificate's IP entries, and no SNI is set for it.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return "cannot verify the address " + host;
    return {};
  }
  // "*.example.org" still matches a host, but a partial label such as "w*.example.org" does not.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
      SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
    return "cannot verify the name " + host;
  }
  return {};
}

std::string HandshakeFailure(SSL* ssl, const std::string& cause, const std::string& host, const std::string& port) {
  std::string reason = cause;
  const long verified = SSL_get_verify_result(ssl);
  // A verification result other than OK means the certificate caused the failure, so its reason
  // replaces the transport's message.
  if (verified != X509_V_OK) {
    reason = std::string("certificate not trusted: ") + X509_verify_cert_error_string(verified);
  }
  return "TLS handshake with " + host + ":" + port + " failed: " + reason;
}

void StartClientHandshake(std::optional<TlsStream>& tls, boost::asio::ip::tcp::socket& socket,
                          boost::asio::ssl::context& context, const std::string& host, const std::string& port,
                          std::function<void(const std::string& failure)> done) {
  tls.emplace(socket, context);
  // A naming failure calls done at once, on the caller's stack, and no handshake starts.
  if (std::string why = NameServer(tls->native_handle(), host); !why.empty()) return done(why);
  tls->async_handshake(boost::asio::ssl::stream_base::client,
                       [&tls, host, port, done = std::move(done)](const boost::system::error_code& error) {
                         done(error ? HandshakeFailure(tls->native_handle(), error.message(), host, port) : "");
                       });
}

void ReleaseThreadTlsState() { OPENSSL_thread_stop(); }

}  // namespace network
