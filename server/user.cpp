/*
 * Turns a rating into a computer level and looks up or drops users by name key.
 */
#include "server/user.h"

#include <algorithm>
#include <cmath>

namespace Server {

int BotLevelForRating(double rating) {
  if (!std::isfinite(rating)) return 4;
  // 1500 gives (1500 - 900) / 150 = 4; below 1050 stays 1, above 2100 stays 8.
  return static_cast<int>(std::lround(std::clamp((rating - 900) / 150, 1.0, 8.0)));
}

std::shared_ptr<User> Users::Find(const std::string& key) const {
  auto it = byKey_.find(key);
  return it == byKey_.end() ? nullptr : it->second;
}

void Users::ForgetIfIdle(const std::shared_ptr<User>& user) {
  if (user->connection != 0 || !user->matches.empty() || user->bot) return;
  auto it = byKey_.find(user->key);
  // The slot may by now hold another User of the same key, which must stay.
  if (it != byKey_.end() && it->second == user) byKey_.erase(it);
}

}  // namespace Server
