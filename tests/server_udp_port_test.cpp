// The game port's UDP socket on its own: a datagram's arrival is when the
// kernel received it, not when a busy io thread got round to reading it.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "server/metrics.h"
#include "server/relay.h"

namespace {

using Server::SteadyClock;

TEST(ServerUdpPort, AnArrivalIsWhenTheKernelHadTheDatagramNotWhenItWasRead) {
  asio::io_context io;
  Server::Metrics metrics;
  std::atomic<bool> stopped{false};
  std::optional<SteadyClock::time_point> arrived, handled;
  std::string got;
  std::atomic<bool> done{false};
  Server::UdpPort port(
      io, metrics,
      [&](std::string_view bytes, const Server::Endpoint&, SteadyClock::time_point at) {
        got = bytes;
        arrived = at;
        handled = SteadyClock::now();
        done = true;
      },
      stopped);
  ASSERT_FALSE(port.Bind(asio::ip::make_address("127.0.0.1"), 0));
  port.Start();

  // The io thread is busy while the datagram comes in.
  std::promise<void> busy;
  std::promise<void> sent;
  SteadyClock::time_point busyUntil;
  asio::post(io, [&] {
    busy.set_value();
    sent.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    busyUntil = SteadyClock::now();
  });
  std::thread loop([&] { io.run_for(std::chrono::seconds(10)); });
  busy.get_future().wait();
  asio::ip::udp::socket sender(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
  sender.send_to(asio::buffer(std::string("ping")),
                 asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), port.Port()));
  sent.set_value();
  // The handler runs once the busy task is done; then the loop is stopped.
  for (int i = 0; i < 1000 && !done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  io.stop();
  loop.join();
  ASSERT_TRUE(arrived && handled);
  EXPECT_EQ(got, "ping");
  EXPECT_GE(*handled, busyUntil);
  // Stamped while the thread was busy: before the busy task ended.
  EXPECT_LT(*arrived, busyUntil);
}

}  // namespace
