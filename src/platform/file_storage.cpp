/*
 * Turns names into paths inside one data folder, reads, replaces or appends to files there, and
 * keeps integer preferences in one of them. Reads and writes resolve their name through PathOf
 * first; the two write methods return nothing on success and a message on failure. FilePrefs loads
 * its file once, answers from memory afterwards and saves the full set through WriteAtomic on each
 * SetInt. Two replacements of one name must not overlap, because both use the same temporary file.
 */
#include "platform/file_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "platform/log.h"

namespace plat {
namespace fs = std::filesystem;

std::string DefaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty or relative value falls through to the next choice: XDG_DATA_HOME=data with
  // HOME=/home/u gives /home/u/.local/share/sarnivel.
  if (xdg && xdg[0] == '/') return (fs::path(xdg) / "sarnivel").string();
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return (fs::path(home) / ".local" / "share" / "sarnivel").string();
  return "sarnivel-data";
}

FileStorage::FileStorage(std::string dataDir, std::optional<LocalDate> fixedToday)
    : background_(
          {.threads = 1, .atStop = Base::Workers::AtStop::RunQueued, .startWithFirstTask = true}),
      dir_(std::move(dataDir)),
      today_(fixedToday) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
}

// Jobs may use this storage, so they all finish before any member goes.
FileStorage::~FileStorage() { background_.Stop(); }

void FileStorage::Background(std::function<void()> work) { background_.Post(std::move(work)); }

void FileStorage::WaitForBackground() { background_.WaitIdle(); }

// Judges the name part by part without touching the disk: "a..b" passes, while "a/../b" is refused
// even though it would stay inside.
std::optional<std::string> FileStorage::PathOf(std::string_view name) const {
  const fs::path p(name);
  if (name.empty() || p.is_absolute()) return std::nullopt;
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  return (fs::path(dir_) / p).string();
}

bool FileStorage::Exists(std::string_view name) const {
  auto path = PathOf(name);
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling link counts as existing here while Read
  // returns nothing for it.
  return path && fs::exists(fs::symlink_status(*path, ec));
}

std::optional<std::string> FileStorage::Read(std::string_view name) const {
  auto path = PathOf(name);
  if (!path) return std::nullopt;
  std::error_code ec;
  // Follows links and turns away folders and devices; opening a FIFO here could block.
  if (!fs::is_regular_file(*path, ec)) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  std::ostringstream text;
  // For an empty file this sets failbit on text, not on in, so the result is an empty string and
  // not nullopt.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Writes the content to a temporary file, syncs it and renames it over the target, so a reader
// sees either the old content or the new.
std::optional<std::string> FileStorage::WriteAtomic(std::string_view name,
                                                    std::string_view content) {
  auto path = PathOf(name);
  if (!path) return "cannot write '" + std::string(name) + "': not a file name in the data folder";
  auto fail = [&](const char* step, int err) {
    return std::optional<std::string>("cannot write " + std::string(name) + " (" + step +
                                      "): " + std::generic_category().message(err));
  };
  std::error_code ec;
  // Through a link: the file it names is replaced, the link stays.
  if (fs::is_symlink(fs::symlink_status(*path, ec))) {
    const fs::path target = fs::weakly_canonical(*path, ec);
    if (ec) return fail("follow link", ec.value());
    path = target.string();
  }
  // The error is not checked: if the folder is still missing, the open below fails and reports it.
  fs::create_directories(fs::path(*path).parent_path(), ec);
  // Kept beside the target because rename cannot cross file systems.
  const std::string tmp = *path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("create", errno);
  size_t done = 0;
  // One write may take only part: if 4 of 10 bytes go out, the next round sends 6 from offset 4.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A result of 0 sets no errno, so EIO stands in; errno is saved before close and unlink can
      // change it.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail("write", err);
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename makes it the file.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail("sync", err);
  }
  // Not closed again on failure: Linux releases the descriptor even when close reports an error.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail("close", err);
  }
  if (::rename(tmp.c_str(), path->c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail("rename", err);
  }
  // Make the rename itself durable; failing here loses nothing already written.
  const int dirFd =
      ::open(fs::path(*path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return std::nullopt;
}

// Adds text at the end of the file and syncs it. The caller supplies the closing newline, and any
// subfolder in the name must already exist.
std::optional<std::string> FileStorage::AppendSynced(std::string_view name, std::string_view text) {
  auto path = PathOf(name);
  if (!path) return "cannot write '" + std::string(name) + "': not a file name in the data folder";
  auto fail = [&](const char* step, int err) {
    return std::optional<std::string>("cannot write " + std::string(name) + " (" + step +
                                      "): " + std::generic_category().message(err));
  };
  std::error_code ec;
  // Asked before the open, since O_CREAT would make the answer true; a new file also needs its
  // folder synced below.
  const bool existed = fs::exists(fs::symlink_status(*path, ec));
  // O_APPEND follows a link and writes where the file really is.
  const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail("open", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "cannot write " + std::string(name) + ": it is not a regular file";
  }
  std::string line;
  // An empty file, or one whose last byte cannot be read, keeps this value and gets no separator.
  char last = '\n';
  if (st.st_size > 0) {
    // A second descriptor is needed because fd is write-only.
    const int rd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (rd < 0 || ::pread(rd, &last, 1, st.st_size - 1) != 1) last = '\n';
    if (rd >= 0) ::close(rd);
  }
  // A file holding "a" given "b\n" becomes "a\nb\n", so the new text starts its own line.
  if (last != '\n') line += '\n';
  line.append(text);
  // A part written before a failure is cut off again, so the file stays whole.
  auto undo = [&](const char* step, int err) {
    // Cuts back to the size measured before the append, which is right only while nobody else
    // appends to the file.
    if (::ftruncate(fd, st.st_size) == 0) ::fsync(fd);
    ::close(fd);
    return fail(step, err);
  };
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return undo("write", n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return undo("sync", errno);
  if (::close(fd) != 0) return fail("close", errno);
  if (!existed) {
    const int dirFd =
        ::open(fs::path(*path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
  }
  return std::nullopt;
}

LocalDate FileStorage::Today() const {
  if (today_) return *today_;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_mon counts from 0 and tm_year from 1900: 0 and 125 give month 1 of 2025.
  return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

FilePrefs::FilePrefs(Storage& storage) : storage_(storage) {
  std::optional<std::string> text = storage_.Read(kPrefsFileName);
  if (!text) return;
  // A syntax error yields a discarded value, which is no object, so it takes the same path as
  // valid JSON such as [1].
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) {
    // Kept aside before any change rewrites prefs.json; an earlier, different
    // copy is not overwritten.
    std::string bad = kPrefsBadFileName;
    // Tries prefs.json.bad, then .bad.2 and so on, stopping at a free name or a copy with the same
    // text, so restarting with the same damaged file adds no further copies.
    for (int n = 2; n < 100 && storage_.Exists(bad) && storage_.Read(bad) != text; ++n)
      bad = std::string(kPrefsBadFileName) + "." + std::to_string(n);
    std::optional<std::string> error;
    if (storage_.Read(bad) != text) error = storage_.WriteAtomic(bad, *text);
    if (error) DebugLog(*error);
    notice_ = error ? "Damaged prefs.json could not be kept aside; defaults in use."
                    : "Damaged prefs.json kept as " + bad + "; defaults in use.";
    DebugLog(notice_);
    return;
  }
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const nlohmann::json& v = it.value();
    // The range is checked before the narrowing: 3000000000 is dropped, not wrapped. Dropped
    // entries also leave the file at the next SetInt, which writes only values_.
    if (v.is_number_integer() && v.get<long long>() >= std::numeric_limits<int>::min() &&
        v.get<long long>() <= std::numeric_limits<int>::max())
      values_[it.key()] = v.get<int>();
  }
}

int FilePrefs::GetInt(std::string_view key, int defaultValue) const {
  auto it = values_.find(key);
  return it == values_.end() ? defaultValue : it->second;
}

bool FilePrefs::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

// Updates memory first, then rewrites the whole file from the map. A key that is not valid UTF-8
// is written with replacement characters, where dump would otherwise throw.
void FilePrefs::SetInt(std::string_view key, int value) {
  values_[std::string(key)] = value;
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [k, v] : values_) doc[k] = v;
  // The value stays in memory for this run even when the file cannot be written.
  if (auto error = storage_.WriteAtomic(
          kPrefsFileName, doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"))
    DebugLog(*error);
}

}  // namespace plat
