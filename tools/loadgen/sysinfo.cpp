// What the generator reads about the server: CPU time and memory from /proc,
// the /metrics page, and whether the game port still takes connections.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "loadgen.h"

namespace Loadgen {

ProcSample SampleProcess(int pid) {
  ProcSample s;
  if (pid <= 0) return s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return s;
  // The command name may hold spaces and parentheses; fields follow the last ')'.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return s;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  long long utime = 0, stime = 0;
  // After ')' come field 3 (state) onwards; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line)) {
    std::istringstream in(line);
    std::string key;
    int64_t kb = 0;
    in >> key >> kb;
    if (key == "VmRSS:") s.rssKb = kb;
    if (key == "VmHWM:") s.hwmKb = kb;
  }
  s.ok = true;
  return s;
}

bool ProcessAlive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

namespace {

// Connects, sends `request` and reads until `done(reply)` or the peer closes,
// all within `timeout`; nothing when the deadline passes first. Asynchronous,
// so a server that never takes the connection cannot hang the caller.
std::optional<std::string> Exchange(const asio::ip::tcp::endpoint& end, const std::string& request,
                                    bool (*done)(const std::string&),
                                    std::chrono::seconds timeout) {
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  std::string reply;
  std::array<char, 16384> buf{};
  bool ok = false;
  std::function<void()> read = [&] {
    sock.async_read_some(asio::buffer(buf), [&](std::error_code ec, size_t n) {
      reply.append(buf.data(), n);
      if (!ec && !done(reply) && reply.size() < (16u << 20)) return read();
      ok = !ec || ec == asio::error::eof;
      std::error_code ignore;
      sock.close(ignore);
    });
  };
  sock.async_connect(end, [&](std::error_code ec) {
    if (ec) return;
    asio::async_write(sock, asio::buffer(request), [&](std::error_code we, size_t) {
      if (!we) read();
    });
  });
  io.run_for(timeout);
  if (!ok) return std::nullopt;
  return reply;
}

}  // namespace

std::string FetchMetrics(const std::string& host, uint16_t port) {
  try {
    asio::ip::tcp::endpoint end(asio::ip::make_address(host), port);
    std::string req = "GET /metrics HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    std::optional<std::string> reply = Exchange(
        end, req, [](const std::string&) { return false; }, std::chrono::seconds(5));
    if (!reply) return {};
    if (reply->compare(0, 12, "HTTP/1.1 200") != 0 && reply->compare(0, 12, "HTTP/1.0 200") != 0)
      return {};
    size_t body = reply->find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply->substr(body + 4);
  } catch (const std::exception&) {
    return {};
  }
}

bool ProbeGamePort(const asio::ip::tcp::endpoint& end, const std::string& user) {
  // A wrong password for a name nobody uses: any whole reply will do.
  std::string probe = "connect/" + user + "/probe-password/0.6";
  std::optional<std::string> reply = Exchange(
      end, probe, [](const std::string& r) { return r.find("<eof>") != std::string::npos; },
      std::chrono::seconds(5));
  return reply && reply->find("<eof>") != std::string::npos;
}

}  // namespace Loadgen
