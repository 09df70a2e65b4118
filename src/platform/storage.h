#pragma once
// The persistent data folder and the integer preference store.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace plat {

class Storage {
 public:
  virtual ~Storage() = default;
  virtual std::string DataPath() const = 0;
  // Something is there under the name: a file, a folder, a link.
  virtual bool Exists(std::string_view name) const = 0;
  // Whole-file read of a file in the data folder; nothing when it cannot be read.
  virtual std::optional<std::string> Read(std::string_view name) const = 0;
  // Atomic whole-file write (temporary file, then rename). Returns an error
  // message on failure, and then the previous file is untouched. A name that
  // is a symbolic link is written through the link.
  virtual std::optional<std::string> WriteAtomic(std::string_view name,
                                                 std::string_view content) = 0;
  // Adds text at the end of a file in one synced write, after a "\n" when the
  // file's last line has none; creates the file when missing. On failure the
  // file is as it was and the reason is returned.
  virtual std::optional<std::string> AppendSynced(std::string_view name, std::string_view text) {
    std::string all = Exists(name) ? Read(name).value_or("\x01") : std::string();
    if (all == "\x01") return "cannot append to " + std::string(name) + ": it cannot be read";
    if (!all.empty() && all.back() != '\n') all += '\n';
    return WriteAtomic(name, all.append(text));
  }
  virtual LocalDate Today() const = 0;
  // Runs work off the frame loop, one job at a time in the order given (here,
  // at once); WaitForBackground returns when every job given has finished.
  // By value: the overrides that queue the job keep it.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual void Background(std::function<void()> work) { work(); }
  virtual void WaitForBackground() {}

  // Work of the player's that a failed save could not keep waits for the
  // player's answer (a retry or giving it up): while it does, the window's
  // close request leaves the program open. Frame loop only.
  void SetUnsavedWork(bool waiting) { unsavedWork_ = waiting; }
  bool UnsavedWork() const { return unsavedWork_; }

 private:
  bool unsavedWork_ = false;
};

class Prefs {
 public:
  virtual ~Prefs() = default;
  virtual int GetInt(std::string_view key, int defaultValue) const = 0;
  virtual void SetInt(std::string_view key, int value) = 0;  // persisted at once
  virtual bool HasKey(std::string_view key) const = 0;
  // What reading the store had to tell the player (a damaged file kept aside),
  // handed out once; empty afterwards and when all went well.
  virtual std::string TakeNotice() { return {}; }
};

}  // namespace plat
