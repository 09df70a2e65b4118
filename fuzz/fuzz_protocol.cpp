// The wire protocol as a server reads it: a client's byte stream delivered in
// pieces the input chooses, cut into messages, and every parser on the raw
// bytes. Cutting never invents, drops or reorders bytes, and what it keeps
// waiting stays bounded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "protocol/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // First byte: the piece length (1..32); second: whether trophies are expected.
  size_t piece = input.empty() ? 1 : 1 + static_cast<unsigned char>(input[0]) % 32;
  bool expect = input.size() > 1 && (input[1] & 1);
  std::string_view stream = input.size() > 2 ? input.substr(2) : std::string_view();

  Protocol::ClientCutter cutter;
  if (expect) cutter.ExpectTrophies(1500);
  std::string cut;
  bool broken = false;
  for (size_t at = 0; at < stream.size() && !broken; at += piece) {
    cutter.Feed(stream.substr(at, piece));
    for (;;) {
      Protocol::ClientMessage m;
      Protocol::Malformed bad;
      Protocol::ClientCutter::Step step = cutter.Next(&m, &bad);
      if (step == Protocol::ClientCutter::Step::NeedMore) break;
      if (step == Protocol::ClientCutter::Step::Broken) {
        broken = true;
        break;
      }
      FUZZ_REQUIRE(!m.text.empty() && m.text.size() <= Protocol::kMaxPending);
      cut += m.text;
    }
    FUZZ_REQUIRE(broken || cutter.Pending() < Protocol::kMaxPending + piece);
  }
  FUZZ_REQUIRE(stream.substr(0, cut.size()) == cut);

  (void)Protocol::ParseClientDatagram(stream);
  (void)Protocol::ParseProfile(stream);
  (void)Protocol::ParseGameInfo(stream);
  (void)Protocol::ParseGameState(stream);
  (void)Protocol::ParseClient(stream);
  if (auto n = Protocol::ParseNumber(stream))
    FUZZ_REQUIRE(Protocol::ParseNumber(std::to_string(*n)) == n);
  Protocol::ServerCutter server;
  server.Feed(stream);
  while (server.Next()) {
  }
  FUZZ_REQUIRE(server.Pending() <= stream.size());
  return 0;
}
