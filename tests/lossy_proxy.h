#pragma once
// A UDP proxy between one client and the server's game port, on a thread
// of its own, losing datagrams as a bad network would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

namespace ServerTest {

// Between one client and the server's UDP port, on a thread of its own,
// dropping one datagram in ten either way, each way as its own seed draws
// them: how the two ways interleave does not change which copies are lost.
class LossyProxy {
 public:
  LossyProxy(uint16_t serverPort, uint32_t outSeed, uint32_t inSeed) : out_(outSeed), in_(inSeed) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    client_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    server_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::bind(client_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::bind(server_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to = local;
    to.sin_port = htons(serverPort);
    ::connect(server_, reinterpret_cast<sockaddr*>(&to), sizeof to);
    socklen_t len = sizeof local;
    ::getsockname(client_, reinterpret_cast<sockaddr*>(&local), &len);
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~LossyProxy() {
    stop_ = true;
    thread_.join();
    ::close(client_);
    ::close(server_);
  }
  LossyProxy(const LossyProxy&) = delete;
  LossyProxy& operator=(const LossyProxy&) = delete;
  uint16_t Port() const { return port_; }
  int DroppedOut() const { return droppedOut_; }
  int DroppedIn() const { return droppedIn_; }
  int Dropped() const { return droppedOut_ + droppedIn_; }

 private:
  void Run() {
    sockaddr_in peer{};
    bool havePeer = false;
    char buf[65536];
    while (!stop_) {
      pollfd p[2] = {{client_, POLLIN, 0}, {server_, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      if (p[0].revents & POLLIN) {
        socklen_t len = sizeof peer;
        const ssize_t n =
            ::recvfrom(client_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len);
        havePeer = havePeer || n >= 0;
        if (n >= 0 && Passes(out_, droppedOut_)) ::send(server_, buf, static_cast<size_t>(n), 0);
      }
      if (p[1].revents & POLLIN) {
        const ssize_t n = ::recv(server_, buf, sizeof buf, 0);
        if (n >= 0 && havePeer && Passes(in_, droppedIn_))
          ::sendto(client_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&peer),
                   sizeof peer);
      }
    }
  }
  static bool Passes(std::mt19937& rng, std::atomic<int>& dropped) {
    if (rng() % 10 != 0) return true;
    ++dropped;
    return false;
  }

  std::mt19937 out_, in_;
  int client_ = -1, server_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> droppedOut_{0}, droppedIn_{0};
  std::thread thread_;
};

}  // namespace ServerTest
