// Answers ICMP echo requests after a fixed delay, standing in for a distant host in a test's or
// benchmark's network namespace (whose kernel is told to ignore echo requests itself). Prints
// "ready" and closes its standard output once it listens, so a starter can wait for that.
//   echo_responder DELAY_MS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "diag/icmp_echo.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: echo_responder DELAY_MS\n");
    return 2;
  }
  const auto delay = std::chrono::milliseconds(std::atoi(argv[1]));
  int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    std::perror("echo_responder: raw socket");
    return 1;
  }
  std::puts("ready");
  std::fclose(stdout);
  for (;;) {
    std::uint8_t packet[1500];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t size = ::recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (size <= 0) continue;
    std::size_t header = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
    if (static_cast<std::size_t>(size) < header + 8 || packet[header] != 8) continue;  // echo requests only
    std::vector<std::uint8_t> reply(packet + header, packet + size);
    reply[0] = 0;
    reply[2] = reply[3] = 0;
    std::uint16_t sum = diag::IcmpChecksum(reply.data(), reply.size());
    reply[2] = static_cast<std::uint8_t>(sum >> 8);
    reply[3] = static_cast<std::uint8_t>(sum);
    std::thread([fd, reply = std::move(reply), from, delay] {
      std::this_thread::sleep_for(delay);
      ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }).detach();
  }
}
