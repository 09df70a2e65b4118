#include "server/server.h"

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "server/accounts.h"
#include "server/bots.h"
#include "server/context.h"
#include "server/directory.h"
#include "server/hasher.h"
#include "server/logic.h"
#include "server/metrics.h"
#include "server/random.h"
#include "server/relay.h"
#include "server/sessions.h"
#include "server/store.h"

namespace Server {

namespace {

// The logic's time on the io thread: steady time, and timers that run no
// more once the server stops.
class IoClock : public Clock {
 public:
  IoClock(asio::io_context& io, const std::atomic<bool>& stopped) : io_(io), stopped_(stopped) {}

  TimePoint Now() override { return SteadyClock::now(); }
  int64_t WallMillis() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  TimerId At(TimePoint when, std::function<void()> task) override {
    const TimerId id = ++lastId_;
    auto timer = std::make_unique<asio::steady_timer>(io_, when);
    timer->async_wait([this, id, task = std::move(task)](std::error_code ec) {
      // A cancelled timer may have fired already: its id is gone then.
      if (ec || stopped_ || timers_.erase(id) == 0) return;
      task();
    });
    timers_[id] = std::move(timer);
    return id;
  }
  void Cancel(TimerId timer) override {
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;
    it->second->cancel();
    timers_.erase(it);
  }

 private:
  asio::io_context& io_;
  const std::atomic<bool>& stopped_;
  TimerId lastId_ = 0;
  std::unordered_map<TimerId, std::unique_ptr<asio::steady_timer>> timers_;
};

// The logic's outbox: TCP through the sessions, UDP through the game port's socket.
class NetOutbox : public Outbox {
 public:
  void Bind(Sessions& tcp, UdpPort& udp) {
    tcp_ = &tcp;
    udp_ = &udp;
  }
  void Send(ConnectionId to, std::string_view message) override { tcp_->Send(to, message); }
  void SendFramed(ConnectionId to, std::string bytes, int messages) override {
    tcp_->SendFramed(to, std::move(bytes), messages);
  }
  void SendDatagram(const Endpoint& to, std::string_view datagram) override {
    udp_->Send(to, datagram);
  }
  void Hold(ConnectionId connection) override { tcp_->Hold(connection); }
  void Release(ConnectionId connection) override { tcp_->Release(connection); }
  void ExpectTrophies(ConnectionId connection, int32_t trophies) override {
    tcp_->ExpectTrophies(connection, trophies);
  }

 private:
  Sessions* tcp_ = nullptr;
  UdpPort* udp_ = nullptr;
};

}  // namespace

struct GameServer::Impl {
  explicit Impl(Options options) : opt(std::move(options)), log(opt.logLevel), random(opt.seed) {}

  Options opt;
  std::string publicAddress;
  Metrics metrics;
  Logger log;
  RandomSource random;

  // The io context is declared before everything that runs on it, so that
  // it is destroyed last: handlers still queued in it hold sessions whose
  // sockets belong to it.
  asio::io_context io;
  std::atomic<bool> stopped{false};
  std::mutex stopMutex;
  IoClock clock{io, stopped};
  NetOutbox outbox;
  Context ctx{opt, metrics, log, outbox, clock, random};

  std::unique_ptr<StoreWorker> store;
  std::unique_ptr<StoreWorker> background;
  std::unique_ptr<PasswordHasher> hasher;
  std::unique_ptr<StoredAccounts> accounts;
  std::unique_ptr<WorkerThinker> thinker;
  std::unique_ptr<Logic> logic;
  std::unique_ptr<Sessions> sessions;
  std::unique_ptr<UdpPort> udp;
  uint16_t gamePort = 0;
  Directory directory;
  std::thread ioThread;

  Status Open() {
    publicAddress = PublicAddressFor(opt);
    std::error_code ec;
    asio::ip::address bindAddress = asio::ip::make_address(opt.bind, ec);
    if (ec) return ::Refuse("not an address to bind: " + opt.bind);
    Result<std::unique_ptr<Store>> db =
        Store::Open(opt.dataDir, ReportStoreFaults(metrics, opt.logLevel));
    if (!db) return ::Refuse("the database cannot be opened: " + db.Reason());
    store = std::make_unique<StoreWorker>(std::move(*db));
    // Matches (running and finished) are written on a connection of their
    // own, on a thread that yields to the relay's and leaves sign-ins alone.
    Result<std::unique_ptr<Store>> matchesDb =
        Store::Open(opt.dataDir, ReportStoreFaults(metrics, opt.logLevel));
    if (!matchesDb) return ::Refuse("the database cannot be opened: " + matchesDb.Reason());
    background = std::make_unique<StoreWorker>(std::move(*matchesDb), std::chrono::seconds(1),
                                               StoreWorker::Priority::Background);
    hasher = std::make_unique<PasswordHasher>(
        std::max(1u, opt.hashThreads),
        opt.hashCost == HashCostSetting::Minimum ? HashCost::Minimum() : HashCost::Interactive());
    if (!hasher->Ready()) return ::Refuse("libsodium could not start");
    auto toLogic = [this](std::function<void()> task) { asio::post(io, std::move(task)); };
    accounts =
        std::make_unique<StoredAccounts>(*store, *hasher, metrics, toLogic, background.get());
    thinker = std::make_unique<WorkerThinker>(opt.botThreads, toLogic);
    logic = std::make_unique<Logic>(ctx, *accounts, *thinker);
    RestoreRunningMatches();
    sessions = std::make_unique<Sessions>(io, ctx, logic->lobby, stopped);
    udp = std::make_unique<UdpPort>(
        io, metrics,
        [relay = &logic->relay](std::string_view bytes, const Endpoint& from,
                                SteadyClock::time_point arrived) {
          relay->OnDatagram(bytes, from, arrived);
        },
        stopped);
    outbox.Bind(*sessions, *udp);

    // TCP and UDP share the number; a free TCP port may be taken for UDP, so
    // a port picked by the system is tried again.
    for (int attempt = 0;; ++attempt) {
      ec = sessions->Listen(asio::ip::tcp::endpoint(bindAddress, opt.gamePort));
      if (ec) return ::Refuse("the game port cannot be opened: " + ec.message());
      gamePort = sessions->Port();
      ec = udp->Bind(bindAddress, gamePort);
      if (!ec) break;
      if (opt.gamePort != 0 || attempt == 20)
        return ::Refuse("the game port's UDP cannot be opened: " + ec.message());
    }

    if (Status served = directory.Open(opt, publicAddress, metrics); !served) return served;
    sessions->Start();
    udp->Start();
    logic->matchmaker.Start();
    ioThread = std::thread([this] {
      // A handler that throws is a bug; it must not take every player down with it.
      for (;;) {
        try {
          io.run();
          return;
        } catch (const std::exception& e) {
          log(LogLevel::Error, "a handler failed and was skipped: %s", e.what());
        }
      }
    });
    return Ok();
  }

  // The matches that ran when the server last stopped (or died) are back
  // before anyone can sign in; a store that cannot read them starts without.
  void RestoreRunningMatches() {
    std::promise<Result<Store::Running>> read;
    store->Post([this, &read](Store& db) {
      std::vector<std::string> skipped;
      Result<Store::Running> running = db.LoadRunning(&skipped);
      for (const std::string& why : skipped)
        log(LogLevel::Error, "a stored running match was left out: %s", why.c_str());
      read.set_value(std::move(running));
    });
    Result<Store::Running> running = read.get_future().get();
    if (!running) {
      log(LogLevel::Error, "the running matches could not be read: %s", running.Reason().c_str());
      return;
    }
    logic->matches.Restore(running->matches, running->aliveAtMs);
  }

  void Stop() {
    std::lock_guard lock(stopMutex);
    if (stopped.exchange(true)) return;
    directory.Stop();
    if (ioThread.joinable()) {
      // Close everything on the io thread, then stop it; timers of finished
      // matches need not run out.
      std::promise<void> closed;
      asio::post(io, [this, &closed] {
        sessions->StopAccepting();
        udp->Close();
        logic->matchmaker.Stop();
        logic->matches.Stop();
        sessions->CloseAll();
        closed.set_value();
      });
      closed.get_future().wait();
      io.stop();
      ioThread.join();
    }
    if (thinker) thinker->Stop();
    if (hasher) hasher->Stop();
    // Finished matches, running ones and accounts already queued reach the disk.
    if (background) background->Drain();
    if (store) store->Drain();
  }
};

std::string PublicAddressFor(const Options& options) {
  if (!options.publicAddress.empty()) return options.publicAddress;
  if (options.bind == "0.0.0.0") return "127.0.0.1";
  return options.bind;
}

std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "sarnivel-server";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "sarnivel-server";
  return std::filesystem::path("sarnivel-server-data");
}

Result<std::unique_ptr<GameServer>> GameServer::Start(const Options& options) {
  Options opt = options;
  if (opt.dataDir.empty()) opt.dataDir = DefaultDataDir();
  auto impl = std::make_unique<Impl>(std::move(opt));
  Status opened = impl->Open();
  if (!opened) {
    impl->Stop();
    return Refusal{opened.Reason()};
  }
  return std::unique_ptr<GameServer>(new GameServer(std::move(impl)));
}

GameServer::GameServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GameServer::~GameServer() { Stop(); }
uint16_t GameServer::HttpPort() const { return static_cast<uint16_t>(impl_->directory.Port()); }
uint16_t GameServer::GamePort() const { return impl_->gamePort; }
uint16_t GameServer::MetricsPort() const {
  return static_cast<uint16_t>(impl_->directory.MetricsPort());
}
void GameServer::Stop() {
  if (impl_) impl_->Stop();
}
std::string GameServer::MetricsText() const { return impl_->metrics.Text(); }

}  // namespace Server
