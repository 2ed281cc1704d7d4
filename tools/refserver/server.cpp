/*
 * Starts the whole server: opens the database under a private umask, gets the admin token and an
 * optional TLS context, and derives connection caps from the descriptor limit. It then binds the
 * web, realtime and admin listeners in that order, each only once the one before it has bound.
 * Routes, the realtime server, the HTTP servers, a self-rearming refusal timer and a signal
 * handler all share one single-threaded io_context. Serve blocks in io.run and returns 0 once a
 * signal stops it, or 1 with a reason on errors when an earlier step fails.
 */
#include "refserver/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "refserver/admin_routes.h"
#include "refserver/admin_token.h"
#include "refserver/connection_limits.h"
#include "refserver/http_server.h"
#include "refserver/realtime_server.h"
#include "refserver/server_log.h"
#include "refserver/storage.h"
#include "refserver/web_routes.h"

namespace refserver {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// An operator with a script or two; the cap keeps the endpoint's descriptors in the reserve.
constexpr std::size_t kAdminConnections = 8;
// Its requests carry no body worth the name.
constexpr std::size_t kAdminBody = 64 * 1024;

struct Listener {
  const char* name;
  const char* flag;
  const ListenAddress& address;
};

// An acceptor listening on the address, or the reason it cannot be had.
std::optional<tcp::acceptor> Listen(asio::io_context& io, const Listener& listener, std::string& why) {
  // Each step runs only while error is still clear, so the first failure is the one reported,
  // including a host string make_address cannot parse.
  error_code error;
  const asio::ip::address address = asio::ip::make_address(listener.address.host, error);
  tcp::acceptor acceptor(io);
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(listener.address.port));
  if (!error) acceptor.open(endpoint.protocol(), error);
  // Lets a restarted server bind while connections of the last one linger in TIME_WAIT; a
  // port another program listens on stays taken.
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (!error) return acceptor;
  why = std::string("cannot listen on ") + listener.address.Text() + " for the " + listener.name + ": " +
        error.message();
  if (error == asio::error::address_in_use) {
    why += " (another program, or another refserver, holds that port; choose another with " +
           std::string(listener.flag) + ")";
  }
  return std::nullopt;
}

// IPv6 hosts are bracketed so the port separator stays unambiguous: "[::1]:8443" rather than
// "::1:8443".
std::string Shown(const tcp::acceptor& acceptor) {
  const tcp::endpoint endpoint = acceptor.local_endpoint();
  const std::string host = endpoint.address().to_string();
  return (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}

// What a push without a URL names: the web server as a client on this machine reaches it.
std::string WebSelf(const tcp::acceptor& web, bool tls) {
  tcp::endpoint endpoint = web.local_endpoint();
  if (endpoint.address().is_unspecified()) {
    endpoint.address(endpoint.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                                : asio::ip::address(asio::ip::address_v4::loopback()));
  }
  const std::string host = endpoint.address().to_string();
  return (tls ? "https://" : "http://") + (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" +
         std::to_string(endpoint.port());
}

// The operator's token, or a new one written beside the database; empty, with the reason, when
// neither can be had.
std::string AdminToken(const ServerOptions& options, std::string& file, std::string& why) {
  // A named token file is only passed to ReadAdminToken. With no name, a new token is written to
  // the path AdminTokenFileFor derives from the database, and a failed write yields an empty token
  // with why set.
  if (!options.admin_token_file.empty()) {
    file = options.admin_token_file;
    AdminTokenRead read = ReadAdminToken(file);
    why = read.error;
    return read.token;
  }
  file = AdminTokenFileFor(options.database);
  std::string token = NewAdminToken();
  why = WriteAdminToken(file, token);
  return why.empty() ? token : std::string();
}

std::optional<asio::ssl::context> TlsContext(const ServerOptions& options, std::string& why) {
  // No certificate means plain TCP: nullopt with why left empty, which is how Serve tells this
  // case apart from a failure.
  if (options.tls_cert.empty()) return std::nullopt;
  asio::ssl::context context(asio::ssl::context::tls_server);
  // SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are all switched off, leaving TLS 1.2 and later.
  context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                      asio::ssl::context::single_dh_use);
  error_code error;
  context.use_certificate_chain_file(options.tls_cert, error);
  if (error) {
    why = "cannot use the certificate " + options.tls_cert + ": " + error.message();
    return std::nullopt;
  }
  context.use_private_key_file(options.tls_key, asio::ssl::context::pem, error);
  if (error) why = "cannot use the key " + options.tls_key + " for " + options.tls_cert + ": " + error.message();
  return error ? std::nullopt : std::optional<asio::ssl::context>(std::move(context));
}

std::size_t DescriptorLimit() {
  rlimit limit{};
  // A failed query or an unlimited limit yields SIZE_MAX, the largest count the type holds.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

// Logs what each listener refused once a period, and nothing when nothing was.
void CountRefusals(asio::steady_timer& timer, std::chrono::milliseconds period,
                   std::vector<ConnectionLimits*> limits) {
  timer.expires_after(period);
  // The timer is captured by reference and must outlive the chain. Each expiry logs and then
  // rearms; a cancelled or failed wait returns before rearming, which ends the chain.
  timer.async_wait([&timer, period, limits](error_code error) {
    if (error) return;
    for (ConnectionLimits* each : limits) {
      if (std::string line = each->TakeRefusals(); !line.empty()) LogLine(line);
    }
    CountRefusals(timer, period, limits);
  });
}

}  // namespace

int Serve(const ServerOptions& options, std::ostream& out, std::ostream& errors) {
  // The database holds every hardware address, uid and result: its files are the owner's alone.
  ::umask(077);
  std::unique_ptr<Storage> storage;
  try {
    storage = std::make_unique<Storage>(options.database);
  } catch (const StorageError& error) {
    errors << "refserver: " << error.what() << "\n";
    return 1;
  }

  std::string why;
  std::string token_file;
  const std::string token = AdminToken(options, token_file, why);
  // TLS is tried only once the token was had, so why holds a single reason, the first one.
  std::optional<asio::ssl::context> tls = why.empty() ? TlsContext(options, why) : std::nullopt;
  if (!why.empty()) {
    errors << "refserver: " << why << "\n";
    return 1;
  }

  // Before the I/O context, which destroys the connections that hold places in them.
  const std::size_t descriptors = DescriptorLimit();
  ConnectionLimits client_limits({CapForDescriptors(options.max_connections, descriptors), options.max_per_address},
                                 "web and realtime servers");
  ConnectionLimits admin_limits({kAdminConnections, kAdminConnections}, "admin endpoint");
  // The cap can come out below the requested count when the descriptor limit cannot hold it; this
  // is logged and serving goes on.
  if (client_limits.caps().total < options.max_connections) {
    LogLine("at most " + std::to_string(client_limits.caps().total) + " connections, not " +
            std::to_string(options.max_connections) + ": the process may open " + std::to_string(descriptors) +
            " descriptors");
  }

  asio::io_context io(1);
  std::optional<tcp::acceptor> web = Listen(io, {"web server", "--web", options.web}, why);
  std::optional<tcp::acceptor> realtime;
  std::optional<tcp::acceptor> admin;
  // why keeps the message of whichever Listen failed, and admin is set only when all three bound,
  // so one check covers every listener.
  if (web) realtime = Listen(io, {"realtime server", "--realtime", options.realtime}, why);
  if (realtime) admin = Listen(io, {"admin endpoint", "--admin", options.admin}, why);
  if (!admin) {
    errors << "refserver: " << why << "\n";
    return 1;
  }

  asio::ssl::context* tls_context = tls ? &*tls : nullptr;
  WebRoutes web_routes(*storage, {options.autotask, options.interval, options.newest_version, options.package,
                                  options.upload_quota});
  RealtimeServer realtime_server(*realtime, {options.heartbeat, options.deadline}, client_limits, tls_context);
  // The admin routes get the web server's own reachable URL, for pushes that name none.
  AdminRoutes admin_routes(*storage, realtime_server, WebSelf(*web, tls_context != nullptr), token);
  ServeHttp(*web, {"web", [&](const WebRequest& request) { return web_routes.Handle(request); }, options.max_upload,
                   &client_limits, tls_context});
  // The admin endpoint never uses TLS and counts against its own small caps rather than
  // client_limits.
  ServeHttp(*admin, {"admin", [&](const WebRequest& request) { return admin_routes.Handle(request); },
                     kAdminBody, &admin_limits, nullptr});
  realtime_server.Start();
  asio::steady_timer refusals(io);
  CountRefusals(refusals, options.refused_log, {&client_limits, &admin_limits});

  asio::signal_set signals(io, SIGINT, SIGTERM);
  // Stopping the context makes io.run return, so Serve returns 0; handlers still queued are not
  // run.
  signals.async_wait([&io](error_code error, int signal) {
    if (error) return;
    LogLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    io.stop();
  });

  // Printed only after every listener is bound, and std::endl flushes it, so a process reading out
  // may connect as soon as it sees "ready".
  out << "web " << Shown(*web) << "\n"
      << "realtime " << Shown(*realtime) << "\n"
      << "admin " << Shown(*admin) << "\n"
      << "admin-token " << token_file << "\n"
      << "database " << options.database << "\n"
      << "ready" << std::endl;
  io.run();
  return 0;
}

}  // namespace refserver
