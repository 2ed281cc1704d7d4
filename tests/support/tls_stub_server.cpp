/*
 * Runs a TLS server on loopback for client tests. MakeTestCertificates calls the openssl command
 * line to make a trusted CA, a stranger CA, and server certificates with a matching name, a wrong
 * name, and an untrusted issuer. TlsStubServer loads one certificate chain and key into an
 * SSL_CTX. For each accepted connection it peeks at the first byte, runs the handshake, lets the
 * script talk through a Connection, and stores a Record. Finished waits on the condition variable
 * for the first records. The destructor stops the loopback server before freeing the context its
 * threads use.
 */
#include "support/tls_stub_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  // system returns a wait status; a shell ended by a signal becomes -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string OpensslErrors() {
  std::string text;
  // Drains OpenSSL's queued errors and joins them with "; "; if none were queued, the text says
  // only that the connection ended.
  while (unsigned long error = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(error, line, sizeof line);
    text += (text.empty() ? "" : "; ") + std::string(line);
  }
  return text.empty() ? "the connection ended" : text;
}

}  // namespace

TestCertificates MakeTestCertificates(const std::filesystem::path& dir) {
  // Every command runs inside `dir`, so the relative file names land there; the quotes keep a path
  // with spaces in one piece.
  const std::string at = "cd '" + dir.string() + "' && ";
  // P-256 keys made without a passphrase, so the server loads them without a prompt.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  std::ofstream(dir / "loopback.ext") << "subjectAltName=IP:127.0.0.1,DNS:web.campus.test\n";
  std::ofstream(dir / "other.ext") << "subjectAltName=DNS:elsewhere.test\n";
  // One signing request yields three certificates with distinct serials, all valid for one day:
  // loopback.pem and other.pem from the test CA with the two name sets, and untrusted.pem from the
  // stranger CA with the loopback names.
  const std::string commands[] = {
      "openssl req -x509" + ec + "-keyout ca.key -out ca.pem -subj /CN=test-ca -days 1",
      "openssl req -x509" + ec + "-keyout stranger.key -out stranger.pem -subj /CN=stranger-ca -days 1",
      "openssl req" + ec + "-keyout server.key -out server.csr -subj /CN=server",
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1 -days 1 -extfile loopback.ext "
      "-out loopback.pem",
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 1 -extfile other.ext "
      "-out other.pem",
      "openssl x509 -req -in server.csr -CA stranger.pem -CAkey stranger.key -set_serial 3 -days 1 "
      "-extfile loopback.ext -out untrusted.pem",
  };
  for (const std::string& command : commands) {
    // openssl's error output is discarded; any nonzero exit throws with the failed command.
    if (Shell(at + command + " 2>/dev/null") != 0) throw std::runtime_error("failed: " + command);
  }
  auto in = [&](const char* name) { return (dir / name).string(); };
  // Aggregate order: the CA, the shared server key, then the loopback, other and untrusted
  // certificates.
  return {in("ca.pem"), in("server.key"), in("loopback.pem"), in("other.pem"), in("untrusted.pem")};
}

std::string TlsStubServer::Connection::ReadUntil(std::string_view end) {
  for (;;) {
    // Bytes already buffered are searched first, and anything after `end` stays in pending_ for
    // the next read.
    if (std::size_t at = pending_.find(end); at != std::string::npos) {
      std::string text = pending_.substr(0, at + end.size());
      pending_.erase(0, at + end.size());
      return text;
    }
    char buffer[16 * 1024];
    const int got = SSL_read(ssl_, buffer, sizeof buffer);
    // A failed or ended read returns an empty string, and whatever was buffered stays in pending_.
    if (got <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string TlsStubServer::Connection::Read(std::size_t size) {
  char buffer[16 * 1024];
  while (pending_.size() < size) {
    const int got = SSL_read(ssl_, buffer, sizeof buffer);
    if (got <= 0) break;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  // If the stream ended early, this returns fewer than `size` bytes.
  std::string text = pending_.substr(0, size);
  pending_.erase(0, text.size());
  return text;
}

bool TlsStubServer::Connection::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    // A zero or negative result from SSL_write ends with false.
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

TlsStubServer::TlsStubServer(const std::string& certificate, const std::string& key, Script script)
    : script_(std::move(script)), context_(SSL_CTX_new(TLS_server_method())) {
  // The chain file may hold intermediates after the leaf; a throwing constructor runs no
  // destructor, so the context is freed here.
  if (context_ == nullptr || SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context_);
    throw std::runtime_error("cannot serve " + certificate + ": " + OpensslErrors());
  }
  // The server starts only once the context is ready; holding it in a unique_ptr lets the
  // destructor stop it first.
  server_ = std::make_unique<LoopbackServer>(
      [this](std::size_t, int) {
        std::lock_guard<std::mutex> guard(mutex_);
        // records_ and finished_ grow together, so one index addresses both.
        records_.emplace_back();
        finished_.push_back(false);
      },
      [this](std::size_t index, int fd) { Serve(index, fd); });
}

TlsStubServer::~TlsStubServer() {
  // Ends the connection threads while context_ is still valid.
  server_.reset();
  SSL_CTX_free(context_);
}

std::vector<TlsStubServer::Record> TlsStubServer::Finished(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool done = changed_.wait_for(lock, limit, [&] {
    if (finished_.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!finished_[i]) return false;
    }
    return true;
  });
  if (!done) return {};
  return std::vector<Record>(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(count));
}

void TlsStubServer::Serve(std::size_t index, int fd) {
  // OpenSSL writes with write(), not send(MSG_NOSIGNAL), and answers an unexpected end with an
  // alert: once the destructor has shut the socket down, that write must fail, not end the tests.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // The mask applies only to this connection's thread.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  Record record;
  unsigned char first = 0;
  // MSG_PEEK leaves the byte for SSL_accept; the record then shows what the client opened with,
  // e.g. a TLS hello or plain text.
  if (::recv(fd, &first, 1, MSG_PEEK) == 1) record.first_byte = first;
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, fd);
  // Clears stale entries, so OpensslErrors reports only this handshake's failures.
  ERR_clear_error();
  const bool ok = SSL_accept(ssl) == 1;
  record.handshake = ok ? "ok" : OpensslErrors();
  if (ok) {
    Connection connection(ssl);
    script_(connection);
    // After the script, SSL_shutdown sends close_notify.
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ::shutdown(fd, SHUT_WR);
  char drain[4096];
  // After writing is shut down, this reads and discards data until the client closes or fails, so
  // the record is stored only once the client has finished.
  while (::recv(fd, drain, sizeof drain, 0) > 0) {
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // The record is stored only now, so Finished never hands out a record that is still being
  // filled.
  records_[index] = record;
  finished_[index] = true;
  changed_.notify_all();
}

}  // namespace testing_support
