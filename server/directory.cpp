#include "server/directory.h"

#include <httplib.h>

#include <chrono>
#include <thread>
#include <utility>

namespace Server {

struct Directory::Http {
  httplib::Server server;
  std::thread thread;
};

Directory::Directory() : http_(std::make_unique<Http>()) {}

Directory::~Directory() { Stop(); }

Status Directory::Open(const Options& options, std::string publicAddress, const Metrics& metrics) {
  publicAddress_ = std::move(publicAddress);
  httplib::Server& http = http_->server;
  http.new_task_queue = [] { return new httplib::ThreadPool(2); };
  http.Get("/Sarnivel/GetIPServer.php", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(publicAddress_, "text/plain");
  });
  http.Get("/metrics", [&metrics](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics.Text(), "text/plain; version=0.0.4");
  });
  if (options.httpPort == 0) {
    port_ = http.bind_to_any_port(options.bind);
    if (port_ <= 0) return ::Refuse("the HTTP port cannot be opened");
  } else {
    if (!http.bind_to_port(options.bind, options.httpPort))
      return ::Refuse("the HTTP port cannot be opened");
    port_ = options.httpPort;
  }
  http_->thread = std::thread([&http] { http.listen_after_bind(); });
  // A stop that comes before the listen loop runs would go unseen by it.
  for (int i = 0; i < 500 && !http.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return Ok();
}

void Directory::Stop() {
  if (!http_->thread.joinable()) return;
  http_->server.stop();
  http_->thread.join();
}

}  // namespace Server
