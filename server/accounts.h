#pragma once
// Accounts as the lobby and the matches ask for them: signing up, checking a
// password, storing a finished match with the seated accounts' new ratings.
// The server's are in SQLite behind the password hasher, off the logic's
// thread; a test's answer when it says so.
#include <functional>
#include <optional>
#include <string>

#include "server/store.h"

namespace Server {

class PasswordHasher;
struct Metrics;

class Accounts {
 public:
  // The account, or nothing when refused. Runs later on the logic's thread,
  // never inside the call that asked.
  using Done = std::function<void(std::optional<Account>)>;

  virtual ~Accounts() = default;
  // A new account. False when the request cannot even be queued: refused now,
  // and `done` never runs.
  virtual bool SignUp(std::string name, std::string password, Done done) = 0;
  // The account when the password is its own.
  virtual void SignIn(std::string name, std::string password, Done done) = 0;
  virtual void StoreMatch(MatchRecord record) = 0;
};

// The store's thread and the hasher's pool do the work; answers are handed
// back with `toLogic`.
class StoredAccounts : public Accounts {
 public:
  using Post = std::function<void(std::function<void()>)>;
  StoredAccounts(StoreWorker& store, PasswordHasher& hasher, Metrics& metrics, Post toLogic)
      : store_(store), hasher_(hasher), metrics_(metrics), toLogic_(std::move(toLogic)) {}

  bool SignUp(std::string name, std::string password, Done done) override;
  void SignIn(std::string name, std::string password, Done done) override;
  void StoreMatch(MatchRecord record) override;

 private:
  StoreWorker& store_;
  PasswordHasher& hasher_;
  Metrics& metrics_;
  Post toLogic_;
};

}  // namespace Server
