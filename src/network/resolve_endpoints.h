#pragma once
// The first step of every connection: host and port to TCP endpoints, on the caller's I/O
// context. Private to the network folder's Asio translation units.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <string>

namespace network {

// Calls `handler(error, endpoints)` from the I/O context. A dotted address with a numeric port
// needs no lookup, and so no resolver thread; anything else goes through the asynchronous one.
template <typename Handler>
void ResolveEndpoints(boost::asio::io_context& io, boost::asio::ip::tcp::resolver& resolver, const std::string& host,
                      const std::string& port, Handler handler) {
  using boost::asio::ip::tcp;
  boost::system::error_code error;
  auto endpoints = resolver.resolve(host, port, tcp::resolver::numeric_host | tcp::resolver::numeric_service, error);
  if (!error) {
    boost::asio::post(io, [handler, endpoints]() mutable { handler(boost::system::error_code(), endpoints); });
    return;
  }
  resolver.async_resolve(host, port, std::move(handler));
}

}  // namespace network
