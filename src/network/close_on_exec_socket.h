#pragma once
// Every TCP socket of the network folder is opened here. Asio's own open does not ask for
// close-on-exec, and a child process started meanwhile (a route command) would keep the
// connection open on the server's side for as long as it lives. Private to the network
// folder's Asio translation units.

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>

namespace network {

// Closes whatever `socket` held and opens it afresh for `endpoint`'s protocol, close-on-exec
// from the start.
inline boost::system::error_code OpenCloseOnExec(boost::asio::ip::tcp::socket& socket,
                                                 const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::system::error_code error;
  socket.close(error);
  const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return {errno, boost::asio::error::get_system_category()};
  socket.assign(endpoint.protocol(), fd, error);
  if (error) ::close(fd);
  return error;
}

}  // namespace network
