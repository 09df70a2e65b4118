#include "server/user.h"

namespace Server {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsBotName(std::string_view name) { return Lower(name).rfind(Lower(kBotPrefix), 0) == 0; }

std::shared_ptr<User> Users::Find(const std::string& key) const {
  auto it = byKey_.find(key);
  return it == byKey_.end() ? nullptr : it->second;
}

void Users::ForgetIfIdle(const std::shared_ptr<User>& user) {
  if (user->connection != 0 || !user->matches.empty() || user->bot) return;
  auto it = byKey_.find(user->key);
  if (it != byKey_.end() && it->second == user) byKey_.erase(it);
}

}  // namespace Server
