#pragma once
// The data folder on disk and the preference store kept in it.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/workers.h"
#include "platform/storage.h"

namespace plat {

// $XDG_DATA_HOME/sarnivel, else ~/.local/share/sarnivel, else ./sarnivel-data.
std::string DefaultDataDir();

class FileStorage : public Storage {
 public:
  // Creates the folder when missing; a folder that cannot be made shows up as
  // failing writes, not as an error here.
  explicit FileStorage(std::string dataDir, std::optional<LocalDate> fixedToday = std::nullopt);
  // Waits for the background jobs still to run.
  ~FileStorage() override;

  std::string DataPath() const override { return dir_; }
  bool Exists(std::string_view name) const override;
  std::optional<std::string> Read(std::string_view name) const override;
  std::optional<std::string> WriteAtomic(std::string_view name, std::string_view content) override;
  std::optional<std::string> AppendSynced(std::string_view name, std::string_view text) override;
  LocalDate Today() const override;
  // One worker thread, started with the first job.
  void Background(std::function<void()> work) override;
  void WaitForBackground() override;

 private:
  Base::Workers background_;
  // The file's path, or nothing for a name that would leave the folder.
  std::optional<std::string> PathOf(std::string_view name) const;

  std::string dir_;
  std::optional<LocalDate> today_;
};

inline constexpr const char* kPrefsFileName = "prefs.json";
inline constexpr const char* kPrefsBadFileName = "prefs.json.bad";

// Integer preferences as one JSON object in prefs.json, rewritten atomically on
// every change. A damaged file is copied to prefs.json.bad and reads as empty;
// entries that are not whole numbers are dropped.
class FilePrefs : public Prefs {
 public:
  explicit FilePrefs(Storage& storage);
  int GetInt(std::string_view key, int defaultValue) const override;
  void SetInt(std::string_view key, int value) override;
  bool HasKey(std::string_view key) const override;
  std::string TakeNotice() override { return std::exchange(notice_, {}); }

 private:
  Storage& storage_;
  std::string notice_;
  std::map<std::string, int, std::less<>> values_;
};

}  // namespace plat
