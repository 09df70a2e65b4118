#pragma once
// The clock record of a match: one entry a move, the milliseconds its army
// had left once the move was made. Replay files store it and the protocol
// sends it as the entries in decimal joined by "&" ("299000&298500&0"; ""
// for none); Parse is the one reader of that text and Text its one writer.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "rules/codes.h"
#include "rules/result.h"

class ClockRecord {
 public:
  ClockRecord() = default;
  ClockRecord(std::initializer_list<int32_t> millis) : millis_(millis) {}

  // Reads the text as Text writes it, and nothing else: every entry "0" or
  // a whole number without leading zeros, "-" before a negative one, within
  // 32 bits. Refused with the first entry that is not, so that Text gives
  // back every accepted record byte for byte.
  static Result<ClockRecord> Parse(std::string_view text);
  // Reads a text that may be damaged (a file edited elsewhere) for showing
  // it: an entry Parse refuses stands for its army's previous entry, or for
  // `startMs` before that army's first. `problem`, when given, receives what
  // Parse would have said, or nothing when all was read.
  static ClockRecord Mend(std::string_view text, int32_t startMs, std::string* problem = nullptr);
  std::string Text() const;

  int Size() const { return static_cast<int>(millis_.size()); }
  bool Empty() const { return millis_.empty(); }
  // Entry k, 0 <= k < Size(): the clock after move k + 1, White's for even k.
  int32_t operator[](int k) const { return millis_[static_cast<std::size_t>(k)]; }
  const std::vector<int32_t>& Millis() const { return millis_; }

  void Append(int32_t millis) { millis_.push_back(millis); }
  // Drops the last entry; an empty record stays empty.
  void RemoveLast() {
    if (!millis_.empty()) millis_.pop_back();
  }
  // Keeps the first `count` entries (all of them when there are fewer).
  void Truncate(int count);
  ClockRecord Prefix(int count) const;

  // The army's time once the first `moves` moves are made: the entry of its
  // latest move among them, `startMs` before its first. Past the record's
  // end the army's last entry in it stands.
  int32_t TimeAfter(Army army, int moves, int32_t startMs) const;

  bool operator==(const ClockRecord&) const = default;

 private:
  // Parse, or with `mendStart` Mend; the first problem found, empty when none.
  std::string Read(std::string_view text, const int32_t* mendStart);

  std::vector<int32_t> millis_;
};
