#pragma once
// TLS on 127.0.0.1 for tests of the client's encrypted connections: throwaway certificates made
// with the openssl command, and a server that hands each connection's decrypted bytes to a
// script once its handshake has succeeded. Every connection's handshake outcome and the first
// byte the client sent are recorded, so a test sees what reached the wire before any trust.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace testing_support {

// Server certificates share one key; each file is a PEM file in the folder given.
struct TestCertificates {
  std::string ca;            // the CA that the client is told to trust
  std::string key;           // the key of every server certificate below
  std::string for_loopback;  // IP:127.0.0.1 and DNS:web.campus.test, signed by `ca`
  std::string other_name;    // DNS:elsewhere.test alone, signed by `ca`
  std::string untrusted;     // IP:127.0.0.1 and DNS:web.campus.test, signed by a CA nobody trusts
};

// Makes them with the openssl command; throws when that does not work.
TestCertificates MakeTestCertificates(const std::filesystem::path& dir);

class TlsStubServer {
 public:
  // The decrypted side of one connection, for its script.
  class Connection {
   public:
    explicit Connection(SSL* ssl) : ssl_(ssl) {}
    // Everything up to and including the first `end` from the client; empty when the
    // connection ends first.
    std::string ReadUntil(std::string_view end);
    // The next `size` bytes; fewer when the connection ends first.
    std::string Read(std::size_t size);
    bool Write(std::string_view bytes);

   private:
    SSL* ssl_;
    std::string pending_;
  };
  using Script = std::function<void(Connection&)>;

  struct Record {
    int first_byte = -1;    // the first byte the client sent; 0x16 opens a TLS handshake
    std::string handshake;  // "ok", or why it failed
  };

  // Serves with `certificate` and `key` (PEM files). After the script the server sends its
  // close_notify and waits for the client to close.
  TlsStubServer(const std::string& certificate, const std::string& key, Script script);
  ~TlsStubServer();
  TlsStubServer(const TlsStubServer&) = delete;
  TlsStubServer& operator=(const TlsStubServer&) = delete;

  std::string port() const { return std::to_string(server_->port()); }
  // The first `count` connections' records once each has ended; empty if that does not happen
  // within `limit`.
  std::vector<Record> Finished(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void Serve(std::size_t index, int fd);

  Script script_;
  SSL_CTX* context_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Record> records_;
  std::vector<bool> finished_;
  std::unique_ptr<LoopbackServer> server_;  // last: its threads end before the rest goes
};

}  // namespace testing_support
