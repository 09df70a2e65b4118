// What the generator reads about the server: CPU time and memory from /proc,
// the /metrics page, and whether the game port still takes connections.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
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

std::string FetchMetrics(const std::string& host, uint16_t port) {
  try {
    asio::io_context io;
    asio::ip::tcp::socket sock(io);
    asio::ip::tcp::endpoint end(asio::ip::make_address(host), port);
    sock.connect(end);
    timeval tv{5, 0};
    setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string req = "GET /metrics HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    asio::write(sock, asio::buffer(req));
    std::string reply;
    std::error_code ec;
    char buf[16384];
    for (;;) {
      size_t n = sock.read_some(asio::buffer(buf), ec);
      if (ec) break;
      reply.append(buf, n);
      if (reply.size() > (16u << 20)) break;
    }
    size_t body = reply.find("\r\n\r\n");
    if (reply.compare(0, 12, "HTTP/1.1 200") != 0 && reply.compare(0, 12, "HTTP/1.0 200") != 0) return {};
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
  } catch (const std::exception&) {
    return {};
  }
}

bool ProbeGamePort(const asio::ip::tcp::endpoint& end, const std::string& user) {
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  std::error_code ec;
  sock.connect(end, ec);
  if (ec) return false;
  timeval tv{5, 0};
  setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // A wrong password for a name nobody uses: any whole reply will do.
  std::string probe = "connect/" + user + "/probe-password/0.6";
  asio::write(sock, asio::buffer(probe), ec);
  if (ec) return false;
  std::string reply;
  char buf[1024];
  while (reply.find("<eof>") == std::string::npos) {
    size_t n = sock.read_some(asio::buffer(buf), ec);
    if (ec) return false;
    reply.append(buf, n);
  }
  return true;
}

}  // namespace Loadgen
