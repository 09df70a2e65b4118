/*
 * Turns the server's atomic counters into Prometheus text and sorts relay latencies into histogram
 * buckets. The serving side adds to the atomics as events happen; Text loads them one after
 * another when the page is asked for, without a lock, so a page is not a snapshot of a single
 * moment and related figures may differ by events that fell between two loads. Labels come from
 * name tables indexed by enum value, which ties their order to the enums in the header.
 */
#include "server/metrics.h"

#include <sstream>

namespace Server {

const char* RejectName(Reject reason) {
  // Matched to Reject by position, so a new reason needs its name at the same place. The array's
  // size comes from kCount: a name too many does not compile, but one too few leaves a null
  // pointer at the end.
  static constexpr std::array<const char*, static_cast<size_t>(Reject::kCount)> kNames = {
      "stream_uncuttable", "stream_oversize",
      "rate_limited",      "not_signed_in",
      "foreign_user",      "malformed",
      "no_room",           "queue_full",
      "throttled",         "too_many_connections",
      "slow_reader",       "datagram_malformed",
      "datagram_oversize", "udp_unknown_user",
      "unknown_match",     "not_seated",
      "wrong_turn",        "illegal_move",
      "stale_history",     "forked_history",
      "skipped_moves",     "match_over",
      "flag_fallen",       "in_match",
      "udp_foreign_port",  "no_extension",
      "ending_refused"};
  // The reason must be a real one; kCount is one past the table.
  return kNames[static_cast<size_t>(reason)];
}

void Metrics::ObserveLatency(double seconds) {
  // Finds the first bucket whose upper bound is not below the value, bounds included: 0.001 lands
  // in slot 4 and 0.0015 in slot 5. A value above the last bound, such as 0.3, ends in the extra
  // slot 10.
  size_t i = 0;
  while (i < kLatencyBuckets.size() && seconds > kLatencyBuckets[i]) ++i;
  // Relaxed order suffices because no other data is published through these counts; no addition is
  // lost, though a reader may see one of the three before the others.
  latency[i].fetch_add(1, std::memory_order_relaxed);
  latencyCount.fetch_add(1, std::memory_order_relaxed);
  // Kept as whole nanoseconds so that the sum is an integer atomic: 0.0015 seconds adds 1500000.
  // The value must not be negative, as the sum is unsigned.
  latencySumNanos.fetch_add(static_cast<uint64_t>(seconds * 1e9), std::memory_order_relaxed);
}

std::string Metrics::Text() const {
  std::ostringstream o;
  // Both helpers write the HELP and TYPE lines with a single unlabelled sample. The format wants
  // those lines once per metric name, so metrics with labels write them by hand and then loop over
  // their samples.
  auto gauge = [&](const char* name, const char* help, int64_t v) {
    o << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " gauge\n"
      << name << ' ' << v << '\n';
  };
  auto counter = [&](const char* name, const char* help, uint64_t v) {
    o << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " counter\n"
      << name << ' ' << v << '\n';
  };
  gauge("sarnivel_connected_clients", "Open TCP connections.", connectedClients.load());
  gauge("sarnivel_signed_in_users", "Users signed in on a live connection.", signedInUsers.load());
  o << "# HELP sarnivel_queued_players Players waiting for a match, per queue.\n"
       "# TYPE sarnivel_queued_players gauge\n";
  // Undoes the queue index: q = 7 is written as time_control 3, ranked 1.
  for (size_t q = 0; q < queued.size(); ++q)
    o << "sarnivel_queued_players{time_control=\"" << q / 2 << "\",ranked=\"" << q % 2 << "\"} "
      << queued[q].load() << '\n';
  gauge("sarnivel_running_matches", "Matches being played.", runningMatches.load());
  counter("sarnivel_matches_finished_total", "Matches that ended.", matchesFinished.load());
  counter("sarnivel_matches_stored_total", "Finished matches written to the database.",
          matchesStored.load());
  counter("sarnivel_running_saves_total",
          "Batches of running matches' states written to the database.", runningSaves.load());
  counter("sarnivel_matches_restored_total",
          "Running matches taken back from the database after a restart.", matchesRestored.load());
  counter("sarnivel_store_write_failures_total",
          "Writes the database did not make: a full disk, an I/O error, its file lost.",
          storeWriteFailures.load());
  // A gauge although it is 0 or 1, since it can fall back to 0, which a counter may not do.
  gauge("sarnivel_store_file_lost",
        "1 while the database file at its path is not the one the server writes.",
        storeFileLost.load());
  counter("sarnivel_accounts_created_total", "Accounts created.", accountsCreated.load());
  counter("sarnivel_sign_ins_accepted_total", "Sign-ins accepted.", signInsAccepted.load());
  counter("sarnivel_sign_ins_refused_total", "Sign-ins refused.", signInsRefused.load());
  // One metric with a channel label rather than two metrics, so a query can sum both channels or
  // split them.
  o << "# HELP sarnivel_messages_in_total Messages received.\n# TYPE sarnivel_messages_in_total "
       "counter\n"
    << "sarnivel_messages_in_total{channel=\"tcp\"} " << tcpIn.load() << '\n'
    << "sarnivel_messages_in_total{channel=\"udp\"} " << udpIn.load() << '\n';
  o << "# HELP sarnivel_messages_out_total Messages sent.\n# TYPE sarnivel_messages_out_total "
       "counter\n"
    << "sarnivel_messages_out_total{channel=\"tcp\"} " << tcpOut.load() << '\n'
    << "sarnivel_messages_out_total{channel=\"udp\"} " << udpOut.load() << '\n';
  counter("sarnivel_udp_send_failures_total", "Datagrams the socket would not take.",
          udpSendFailures.load());
  counter("sarnivel_duplicate_moves_total", "Moves received again, answered to the sender.",
          duplicates.load());
  counter("sarnivel_moves_relayed_total", "Moves accepted and sent to the seats.",
          movesRelayed.load());
  counter("sarnivel_states_resent_total",
          "States sent again to a seat that had not shown it has them.", statesResent.load());
  counter("sarnivel_states_corrected_total",
          "States sent to a seat whose history was refused, to correct its board.",
          statesCorrected.load());
  o << "# HELP sarnivel_rejected_messages_total Messages that changed nothing, by reason.\n"
       "# TYPE sarnivel_rejected_messages_total counter\n";
  // Reasons that have not occurred are written too, with 0, so their series exist before the first
  // rejection.
  for (size_t r = 0; r < rejected.size(); ++r)
    o << "sarnivel_rejected_messages_total{reason=\"" << RejectName(static_cast<Reject>(r))
      << "\"} " << rejected[r].load() << '\n';
  o << "# HELP sarnivel_relay_latency_seconds From a move's arrival until its state is sent to "
       "every seat.\n"
       "# TYPE sarnivel_relay_latency_seconds histogram\n";
  // Prometheus buckets are cumulative while the stored slots are separate, so a running sum is
  // written: slots 3, 5, 0 come out as 3, 8, 8.
  uint64_t cumulative = 0;
  for (size_t i = 0; i < kLatencyBuckets.size(); ++i) {
    cumulative += latency[i].load();
    // The stream's default format prints the smallest bound as 5e-05, which Prometheus reads as a
    // number.
    o << "sarnivel_relay_latency_seconds_bucket{le=\"" << kLatencyBuckets[i] << "\"} " << cumulative
      << '\n';
  }
  // The slot for values above the last bound counts towards +Inf alone.
  cumulative += latency[kLatencyBuckets.size()].load();
  o << "sarnivel_relay_latency_seconds_bucket{le=\"+Inf\"} " << cumulative << '\n'
    << "sarnivel_relay_latency_seconds_sum " << static_cast<double>(latencySumNanos.load()) / 1e9
    << '\n'
    << "sarnivel_relay_latency_seconds_count " << latencyCount.load() << '\n';
  // These three tables follow Cut, HttpCut and HttpPortKind by position, under the same rule as
  // the names in RejectName.
  static constexpr std::array<const char*, static_cast<size_t>(Cut::kCount)> kCutNames = {
      "sign_in_timeout", "unfinished_message"};
  static constexpr std::array<const char*, static_cast<size_t>(HttpCut::kCount)> kHttpCutNames = {
      "too_many_per_address", "evicted", "request_timeout"};
  // The Directory port appears under the label http.
  static constexpr std::array<const char*, static_cast<size_t>(HttpPortKind::kCount)> kPortNames = {
      "http", "metrics"};
  o << "# HELP sarnivel_closed_connections_total Connections a limit closed or refused, by port "
       "and reason.\n"
       "# TYPE sarnivel_closed_connections_total counter\n";
  // Game and HTTP closings share one metric name, told apart by port, so its header is written
  // once before both loops.
  for (size_t r = 0; r < cut.size(); ++r)
    o << "sarnivel_closed_connections_total{port=\"game\",reason=\"" << kCutNames[r] << "\"} "
      << cut[r].load() << '\n';
  for (size_t p = 0; p < httpCut.size(); ++p)
    for (size_t r = 0; r < httpCut[p].size(); ++r)
      o << "sarnivel_closed_connections_total{port=\"" << kPortNames[p] << "\",reason=\""
        << kHttpCutNames[r] << "\"} " << httpCut[p][r].load() << '\n';
  o << "# HELP sarnivel_http_connections Open HTTP connections, by port.\n"
       "# TYPE sarnivel_http_connections gauge\n";
  for (size_t p = 0; p < httpConnections.size(); ++p)
    o << "sarnivel_http_connections{port=\"" << kPortNames[p] << "\"} " << httpConnections[p].load()
      << '\n';
  // The text ends with a newline, as the format requires of its last line.
  return o.str();
}

}  // namespace Server
