// The login limits: locks per name and address and per address, the
// name-wide delay, checks reserved before they run, and bounded memory.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "server/throttle.h"

namespace {

using namespace std::chrono_literals;
using Server::LoginThrottle;
using Time = LoginThrottle::Clock::time_point;

// Times handed to the throttle are this instant plus an offset, so nothing sleeps and window edges
// are hit exactly.
const Time t0{};

// One check from reservation to outcome; false when refused unchecked.
bool Attempt(LoginThrottle& t, const std::string& name, const std::string& address, bool good,
             Time at) {
  // An empty result means refused, with nothing reserved to settle. Any duration, even zero, is a
  // granted check; its delay is not waited out here.
  if (!t.Reserve(name, address, at)) return false;
  t.Settle(name, address, good, at);
  return true;
}

TEST(StoreThrottle, FailuresLockTheirPairAndTheirAddressForTheWindow) {
  {
    SCOPED_TRACE("five failures of a name from an address lock that pair only");
    LoginThrottle t;
    // All five are admitted, at t0 to t0 + 4s: the fifth failure locks the pair, and the refusal
    // comes with the sixth try.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Attempt(t, "alice", "10.0.0.1", false, t0 + i * 1s));
    EXPECT_FALSE(t.Reserve("alice", "10.0.0.1", t0 + 10s));
    EXPECT_TRUE(t.Reserve("alice", "10.0.0.2", t0 + 10s)) << "the owner, elsewhere";
    EXPECT_TRUE(t.Reserve("bob", "10.0.0.1", t0 + 10s)) << "another name from there";
    // The window slides: the first failure leaves it at t0 + 10 min.
    EXPECT_FALSE(t.Reserve("alice", "10.0.0.1", t0 + 599s));
    // The failure of t0 is exactly 600s old and no longer counts, which leaves four, one under the
    // limit.
    EXPECT_TRUE(t.Reserve("alice", "10.0.0.1", t0 + 600s));
  }
  {
    SCOPED_TRACE("twenty failures from an address lock it, but not for its own users");
    LoginThrottle t;
    ASSERT_TRUE(Attempt(t, "resident", "192.0.2.7", true, t0));
    // A different name each time, so no pair gets past one failure and only the address's count
    // reaches twenty.
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(Attempt(t, "user" + std::to_string(i), "192.0.2.7", false, t0 + i * 1s));
    EXPECT_FALSE(t.Reserve("fresh", "192.0.2.7", t0 + 30s));
    EXPECT_TRUE(t.Reserve("fresh", "192.0.2.8", t0 + 30s));
    EXPECT_TRUE(t.Reserve("resident", "192.0.2.7", t0 + 30s)) << "signed in from there before";
    // Trust gives the name the same pass through the address lock as a good sign-in, without a
    // check being reserved.
    t.Trust("newcomer", "192.0.2.7", t0 + 31s);
    EXPECT_TRUE(t.Reserve("newcomer", "192.0.2.7", t0 + 32s)) << "its account was made there";
    // The last of the twenty failures, at t0 + 19s, is 601s old by now.
    EXPECT_TRUE(t.Reserve("fresh", "192.0.2.7", t0 + 620s));
  }
  {
    SCOPED_TRACE("a good password clears the name and its pair, not the address");
    LoginThrottle t;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Attempt(t, "carol", "198.51.100.1", false, t0));
    // With carol's four this makes 19 failures for the address, one short of its lock, so her good
    // check is still admitted.
    for (int i = 0; i < 15; ++i)
      EXPECT_TRUE(Attempt(t, "x" + std::to_string(i), "198.51.100.1", false, t0));
    ASSERT_TRUE(Attempt(t, "carol", "198.51.100.1", true, t0 + 1s));
    // Four remembered failures would give 500ms. An empty optional equals no duration, so a
    // refusal would fail here too.
    EXPECT_EQ(t.Reserve("carol", "198.51.100.2", t0 + 2s), LoginThrottle::Clock::duration::zero())
        << "the name's failures are gone: no delay";
    t.Cancel("carol", "198.51.100.2");
    // Had the pair kept its first four failures, the second of these would be refused. They also
    // take the address from 19 to 23, past its limit, for the check of "z".
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(Attempt(t, "carol", "198.51.100.1", false, t0 + 2s)) << "the pair's are gone too";
    EXPECT_FALSE(t.Reserve("z", "198.51.100.1", t0 + 3s)) << "the address kept its count";
    EXPECT_TRUE(t.Reserve("carol", "198.51.100.1", t0 + 3s)) << "carol signed in from there";
  }
  {
    SCOPED_TRACE("custom limits");
    LoginThrottle::Limits l;
    l.perPair = 2;
    l.perAddress = 3;
    l.window = 60s;
    LoginThrottle t(l);
    EXPECT_TRUE(Attempt(t, "x", "a", false, t0));
    EXPECT_TRUE(Attempt(t, "x", "a", false, t0 + 1s));
    EXPECT_FALSE(t.Reserve("x", "a", t0 + 2s));
    EXPECT_TRUE(t.Reserve("x", "a", t0 + 60s));
    // Without this the open check would count towards the address's limit of three.
    t.Cancel("x", "a");
    // Time steps back from t0 + 60s, so the refusal of "z" needs the address to still hold the
    // failures of t0 and t0 + 1s beside this one.
    EXPECT_TRUE(Attempt(t, "y", "a", false, t0 + 2s));
    EXPECT_FALSE(t.Reserve("z", "a", t0 + 3s));
  }
}

TEST(StoreThrottle, FailuresOfANameFromAnywhereSlowItsChecksDownWithoutRefusingThem) {
  // Failures from many addresses, one each: no lock, a delay that doubles.
  const struct {
    int failures;
    std::chrono::milliseconds delay;
  } cases[] = {{0, 0ms},    {2, 0ms},    {3, 250ms},  {4, 500ms},
               {5, 1000ms}, {6, 2000ms}, {7, 4000ms}, {40, 4000ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.failures) + " failures");
    LoginThrottle t;
    // Even the fortieth failure, at t0 + 39s, is in the window at t0 + 60s. The delay starts at
    // 250ms with the third and doubles up to 4000ms at the seventh, where it stays.
    for (int i = 0; i < c.failures; ++i)
      ASSERT_TRUE(Attempt(t, "erin", "10.1.0." + std::to_string(i), false, t0 + i * 1s));
    const auto wait = t.Reserve("erin", "10.9.9.9", t0 + 60s);
    ASSERT_TRUE(wait.has_value()) << "the right password from a clean address is checked";
    EXPECT_EQ(*wait, c.delay);
  }
  LoginThrottle t;
  for (int i = 0; i < 7; ++i)
    ASSERT_TRUE(Attempt(t, "erin", "10.1.0.1" + std::to_string(i), false, t0));
  EXPECT_EQ(t.Reserve("erin", "10.9.9.9", t0 + 600s), LoginThrottle::Clock::duration::zero())
      << "the window passed";
}

TEST(StoreThrottle, ChecksReservedAndNotSettledCountAgainstTheLimits) {
  {
    SCOPED_TRACE("two checks of one name at once, from anywhere");
    LoginThrottle t;
    EXPECT_TRUE(t.Reserve("fay", "10.0.0.1", t0));
    EXPECT_TRUE(t.Reserve("fay", "10.0.0.2", t0));
    EXPECT_FALSE(t.Reserve("fay", "10.0.0.3", t0));
    EXPECT_TRUE(t.Reserve("gus", "10.0.0.3", t0)) << "another name";
    // Two for fay and one for gus; the refused check left nothing behind.
    EXPECT_EQ(t.Reserved(), 3u);
    // Settling frees the name's slot even when the password was wrong.
    t.Settle("fay", "10.0.0.1", false, t0 + 1s);
    EXPECT_TRUE(t.Reserve("fay", "10.0.0.3", t0 + 1s));
    t.Cancel("fay", "10.0.0.2");
    t.Cancel("fay", "10.0.0.3");
    t.Cancel("gus", "10.0.0.3");
    EXPECT_EQ(t.Reserved(), 0u);
    EXPECT_TRUE(t.Reserve("fay", "10.0.0.4", t0 + 1s));
    EXPECT_TRUE(t.Reserve("fay", "10.0.0.5", t0 + 1s));
  }
  {
    SCOPED_TRACE("a name's own address is not held back by others' checks, only by its pair");
    LoginThrottle t;
    // The good sign-in makes this hal's own address, exempt from the limit of two open checks that
    // the next two reservations use up.
    ASSERT_TRUE(Attempt(t, "hal", "10.0.0.1", true, t0));
    EXPECT_TRUE(t.Reserve("hal", "10.0.0.8", t0));
    EXPECT_TRUE(t.Reserve("hal", "10.0.0.9", t0));
    // Open checks count like failures for the pair: five fit, the sixth is refused before any has
    // an outcome.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(t.Reserve("hal", "10.0.0.1", t0)) << i;
    EXPECT_FALSE(t.Reserve("hal", "10.0.0.1", t0));
  }
  {
    SCOPED_TRACE("a burst from one address is limited as a sequence would be");
    LoginThrottle::Limits l;
    // Raised from two so that the pair's limit, not the name's, is what stops ivy.
    l.checksPerName = 100;
    LoginThrottle t(l);
    int reserved = 0;
    for (int i = 0; i < 61; ++i) reserved += t.Reserve("ivy", "10.0.0.1", t0) ? 1 : 0;
    EXPECT_EQ(reserved, 5);
    // Ivy's five open checks leave room for 15 of these 30 names under the address's limit of
    // twenty.
    for (int i = 0; i < 30; ++i)
      reserved += t.Reserve("n" + std::to_string(i), "10.0.0.1", t0) ? 1 : 0;
    EXPECT_EQ(reserved, 20);
  }
}

TEST(StoreThrottle, MemoryStaysBounded) {
  LoginThrottle::Limits l;
  l.window = 600s;
  l.maxKeys = 3;
  LoginThrottle t(l);
  // All ten failures share one time, so none has expired and only the cap of three can drop keys.
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(Attempt(t, "n" + std::to_string(i), "a" + std::to_string(i), false, t0));
  EXPECT_EQ(t.NameKeys(), 3u);
  EXPECT_EQ(t.PairKeys(), 3u);
  EXPECT_EQ(t.AddressKeys(), 3u);
  // Expired keys go as new failures arrive.
  ASSERT_TRUE(Attempt(t, "late", "late", false, t0 + 601s));
  // The earlier keys are 601s old when "late" fails, one second past the window, so only its own
  // remain.
  EXPECT_EQ(t.NameKeys(), 1u);
  EXPECT_EQ(t.PairKeys(), 1u);
  EXPECT_EQ(t.AddressKeys(), 1u);
  // One key keeps only as many times as its limit needs.
  // (Settled alone: they stand for checks reserved earlier.)
  for (int i = 0; i < 1000; ++i) t.Settle("late", "late", false, t0 + 602s);
  EXPECT_FALSE(t.Reserve("late", "late", t0 + 603s));
  // The newest failures, of t0 + 602s, leave the window at exactly this time.
  EXPECT_TRUE(t.Reserve("late", "late", t0 + 1202s));
}

}  // namespace
