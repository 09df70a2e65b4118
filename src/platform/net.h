#pragma once
// The network as screens see it: an HTTP GET, a TCP connection and a
// connected UDP socket, all asynchronous. Completions run on the one network
// thread: they only append under a lock and wake the frame loop with
// Engine::Post. Every socket operation runs on that thread too; the calls
// below only post to it or read what it published. The desktop and headless
// backends share the Asio implementation (MakeNet); tests may hand in their own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// Dropping the last hold of a connection or link closes it.
class TcpConnection {
 public:
  virtual ~TcpConnection() = default;
  // Sends the bytes whole, after any sent before; nothing is appended.
  virtual void Send(std::string bytes) = 0;
  // Posts one read of up to `max` bytes. `done` runs on the network thread
  // with what arrived; `closed` is true (and `bytes` empty) when the peer
  // closed the connection, or the read failed or was cancelled. Refused
  // (false, `done` never runs) while another read is outstanding, and after
  // the network shut down.
  virtual bool Read(size_t max, std::function<void(std::string_view bytes, bool closed)> done) = 0;
  virtual bool ReadOutstanding() const = 0;
  // The peer has closed the connection or it failed: readable with no bytes
  // to read, or an error; or Close() was called. What the network thread last
  // saw (it watches while no bytes wait unread); does not wait, consumes nothing.
  virtual bool PeerClosed() const = 0;
  // Closes the connection; an outstanding read ends with closed = true.
  virtual void Close() = 0;
};

class UdpLink {
 public:
  virtual ~UdpLink() = default;
  // One datagram; dropped silently when the socket will not take it.
  virtual void Send(std::string_view text) = 0;
  // Every datagram from the peer (only the peer's are read), on the network
  // thread, until the link is destroyed. Called once.
  virtual void Receive(std::function<void(std::string_view datagram)> each) = 0;
};

class Net {
 public:
  virtual ~Net() = default;
  // Ends every connection, link and request still open (their completions
  // run, with nothing), then stops the network thread. From then on nothing
  // is sent and no completion runs. The destructor does it too.
  virtual void Shutdown() = 0;
  // The body of a plain GET of an http:// URL, or nothing when the request
  // failed or ran out of time (NetLimits). `done` runs on the network thread.
  virtual void HttpGet(std::string url,
                       std::function<void(std::optional<std::string> body)> done) = 0;
  // Connects within the time limit; `done` gets nothing on failure or time-out.
  virtual void ConnectTcp(std::string ipv4, uint16_t port, std::chrono::milliseconds limit,
                          std::function<void(std::shared_ptr<TcpConnection>)> done) = 0;
  // A UDP socket connected to the address, or nothing when that fails.
  virtual std::shared_ptr<UdpLink> OpenUdp(const std::string& ipv4, uint16_t port) = 0;
};

struct NetLimits {
  // A GET fails after this long without progress (resolving, connecting,
  // sending, or a read), or this long in all.
  std::chrono::milliseconds httpIdle{5000};
  std::chrono::milliseconds httpWhole{15000};
};

// The real network (Asio), with its thread.
std::unique_ptr<Net> MakeNet(NetLimits limits = {});

}  // namespace plat
