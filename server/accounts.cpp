#include "server/accounts.h"

#include <cstdio>
#include <utility>

#include "server/hasher.h"
#include "server/metrics.h"

namespace Server {

bool StoredAccounts::SignUp(std::string name, std::string password, Done done) {
  return hasher_.Hash(std::move(password), [this, name = std::move(name), done = std::move(done)](
                                               std::optional<std::string> hash) {
    if (!hash) {
      toLogic_([done] { done(std::nullopt); });
      return;
    }
    store_.Post([this, name, done, hash = std::move(*hash)](Store& db) {
      Result<Account> made = db.CreateAccount(name, hash);
      std::optional<Account> account;
      if (made) account = std::move(*made);
      toLogic_([done, account = std::move(account)] { done(account); });
    });
  });
}

void StoredAccounts::SignIn(std::string name, std::string password, Done done) {
  store_.Post([this, name = std::move(name), password = std::move(password),
               done = std::move(done)](Store& db) {
    std::optional<Account> account = db.FindByName(name);
    auto checked = [this, account, done](bool ok) {
      toLogic_([done, account = ok ? account : std::nullopt] { done(account); });
    };
    const bool queued = account ? hasher_.Verify(account->passwordHash, password, checked)
                                : hasher_.VerifyDummy(password, checked);
    if (!queued) checked(false);
  });
}

void StoredAccounts::StoreMatch(MatchRecord record) {
  store_.Post([this, record = std::move(record)](Store& db) {
    Result<int64_t> stored = db.StoreMatch(record);
    if (stored)
      metrics_.matchesStored.fetch_add(1, std::memory_order_relaxed);
    else
      std::fprintf(stderr, "sarnivel-server error: a finished match was not stored: %s\n",
                   stored.Reason().c_str());
  });
}

}  // namespace Server
