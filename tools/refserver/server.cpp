#include "refserver/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>

#include "refserver/admin_routes.h"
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

struct Listener {
  const char* name;
  const char* flag;
  const ListenAddress& address;
};

// An acceptor listening on the address, or the reason it cannot be had.
std::optional<tcp::acceptor> Listen(asio::io_context& io, const Listener& listener, std::string& why) {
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

std::string Shown(const tcp::acceptor& acceptor) {
  const tcp::endpoint endpoint = acceptor.local_endpoint();
  const std::string host = endpoint.address().to_string();
  return (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}

// What a push without a URL names: the web server as a client on this machine reaches it.
std::string WebSelf(const tcp::acceptor& web) {
  tcp::endpoint endpoint = web.local_endpoint();
  if (endpoint.address().is_unspecified()) {
    endpoint.address(endpoint.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                                : asio::ip::address(asio::ip::address_v4::loopback()));
  }
  const std::string host = endpoint.address().to_string();
  return "http://" + (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}

}  // namespace

int Serve(const ServerOptions& options, std::ostream& out, std::ostream& errors) {
  std::unique_ptr<Storage> storage;
  try {
    storage = std::make_unique<Storage>(options.database);
  } catch (const StorageError& error) {
    errors << "refserver: " << error.what() << "\n";
    return 1;
  }

  asio::io_context io(1);
  std::string why;
  std::optional<tcp::acceptor> web = Listen(io, {"web server", "--web", options.web}, why);
  std::optional<tcp::acceptor> realtime;
  std::optional<tcp::acceptor> admin;
  if (web) realtime = Listen(io, {"realtime server", "--realtime", options.realtime}, why);
  if (realtime) admin = Listen(io, {"admin endpoint", "--admin", options.admin}, why);
  if (!admin) {
    errors << "refserver: " << why << "\n";
    return 1;
  }

  WebRoutes web_routes(*storage, {options.autotask, options.interval, options.newest_version, options.package});
  RealtimeServer realtime_server(*realtime, {options.heartbeat, options.deadline});
  AdminRoutes admin_routes(*storage, realtime_server, WebSelf(*web));
  ServeHttp(*web, [&](const WebRequest& request) { return web_routes.Handle(request); }, "web");
  ServeHttp(*admin, [&](const WebRequest& request) { return admin_routes.Handle(request); }, "admin");
  realtime_server.Start();

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](error_code error, int signal) {
    if (error) return;
    LogLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    io.stop();
  });

  out << "web " << Shown(*web) << "\n"
      << "realtime " << Shown(*realtime) << "\n"
      << "admin " << Shown(*admin) << "\n"
      << "database " << options.database << "\n"
      << "ready" << std::endl;
  io.run();
  return 0;
}

}  // namespace refserver
