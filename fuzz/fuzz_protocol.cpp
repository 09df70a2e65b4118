// The wire protocol both ways: a client's byte stream delivered in pieces the
// input chooses and cut into messages, the server's stream cut at its
// terminators, and every parser on the raw bytes. Cutting never invents,
// drops or reorders bytes, and what it keeps waiting stays bounded. Whatever
// a parser reads, its writer writes so that the same parser reads it again
// and writes it again unchanged; bytes that were already written so read
// back as the very same value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "protocol/protocol.h"

namespace {

// `parse` read `bytes` as `first`; `limit` bounds what the parser takes.
template <class Message, class Parse>
void RoundTrip(std::string_view bytes, const Message& first, Parse parse, size_t limit) {
  const std::string written = Protocol::Write(first);
  // A writer may lengthen what it read (a field it fills in), past the bound.
  if (written.size() > limit) return;
  const std::optional<Message> again = parse(written);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(Protocol::Write(*again) == written);
  if (written == bytes) FUZZ_REQUIRE(*again == first);
}

void ServerRoundTrip(std::string_view text) {
  Protocol::Unreadable why;
  const std::optional<Protocol::ServerMessage> m = Protocol::ParseServer(text, &why);
  FUZZ_REQUIRE(m.has_value() == (why.why == Protocol::Malformed::None));
  FUZZ_REQUIRE(!m || !why.meant);
  if (!m) return;
  RoundTrip(
      text, *m, [](std::string_view b) { return Protocol::ParseServer(b); },
      Protocol::kMaxServerMessage);
}

}  // namespace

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
      std::string text;
      Protocol::ClientCutter::Step step = cutter.Next(&m, &bad, &text);
      if (step == Protocol::ClientCutter::Step::NeedMore) break;
      if (step == Protocol::ClientCutter::Step::Broken) {
        broken = true;
        break;
      }
      FUZZ_REQUIRE(!text.empty() && text.size() <= Protocol::kMaxPending);
      cut += text;
    }
    FUZZ_REQUIRE(broken || cutter.Pending() < Protocol::kMaxPending + piece);
  }
  FUZZ_REQUIRE(stream.substr(0, cut.size()) == cut);

  if (auto d = Protocol::ParseClientDatagram(stream))
    RoundTrip(
        stream, *d, [](std::string_view b) { return Protocol::ParseClientDatagram(b); }, SIZE_MAX);
  if (auto c = Protocol::ParseClient(stream))
    RoundTrip(
        stream, *c, [](std::string_view b) { return Protocol::ParseClient(b); },
        Protocol::kMaxPending);
  ServerRoundTrip(stream);
  if (auto n = Protocol::ParseNumber(stream))
    FUZZ_REQUIRE(Protocol::ParseNumber(std::to_string(*n)) == n);
  Protocol::ServerCutter server;
  server.Feed(stream);
  while (std::optional<std::string> message = server.Next()) ServerRoundTrip(*message);
  FUZZ_REQUIRE(server.Pending() <= stream.size());
  return 0;
}
