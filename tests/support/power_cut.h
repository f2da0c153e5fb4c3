#ifndef TRESORIA_TESTS_SUPPORT_POWER_CUT_H_
#define TRESORIA_TESTS_SUPPORT_POWER_CUT_H_

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/base/paths.h"
#include "store/platform/env.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace tresoria::testing {

// The model follows POSIX's rule that a name lasts once its folder is synced;
// Windows makes a move last by writing it through, so the sweeps skip there.
#ifdef _WIN32
inline constexpr bool kModelsPowerCut = false;
#else
inline constexpr bool kModelsPowerCut = true;
#endif
inline constexpr char kNoPowerCutModel[] =
    "the power-cut model follows POSIX: a name lasts once its folder is synced";

// A model of what a few folders hold after the power goes, following what a
// POSIX file system promises and no more: a file's bytes are on the device
// once it was synced, a folder's names once the folder was synced. What the
// device does with the rest is up to it, so each way of cutting picks a bad
// case:
//  - kDropUnsynced: every unsynced byte and every unsynced name change is lost;
//  - kKeepNames: every name change is kept, every unsynced byte lost (the
//    empty file behind a rename that was never preceded by a sync);
//  - kKeepNamesOutside: as kKeepNames, but the folder `synced` (the store's)
//    keeps only what was synced: a journal flushed for another folder.
// The folders' state when Start() runs counts as on the device. Only regular
// files directly in the folders are modelled; sub-folders are left alone.
//
// Files that lose a name in the run are kept alive by a hard link in `shadow`
// (a folder outside the modelled ones, on the same file system), taken just
// before they lose it so that no file carries a second name while the code
// under test looks at it.
class PowerCutDisk {
 public:
  enum class Names { kDropUnsynced, kKeepNames, kKeepNamesOutside };

  PowerCutDisk(std::vector<std::string> folders, std::string shadow, Names names,
               std::string synced = "")
      : shadow_(std::move(shadow)), names_(names), synced_(Canonical(synced)) {
    for (const auto& f : folders) folders_.push_back(Canonical(f));
  }

  void Start() {
    named_.clear();
    data_.clear();
    linked_.clear();
    survivors_.clear();
    cut_ = false;
    std::filesystem::create_directories(shadow_);
    for (const auto& f : folders_) {
      named_[f] = Listing(f);
      for (const auto& [name, key] : named_[f]) data_[key] = ReadAll(JoinPath(f, name));
    }
  }

  // After a sync of the file now at `path` succeeded.
  void Synced(const std::string& path) { data_[KeyOf(path)] = ReadAll(path); }

  // After a sync of folder `dir` succeeded.
  void FolderSynced(const std::string& dir) {
    const std::string f = Canonical(dir);
    if (Modelled(f)) named_[f] = Listing(f);
  }

  // Just before `path` loses its name (removed, or replaced by a rename).
  void Unnaming(const std::string& path) {
    if (!Modelled(Canonical(DirName(path)))) return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return;
    Keep(KeyOf(path), path);
  }

  // The power goes now: what each folder will hold is settled.
  void Cut() {
    cut_ = true;
    std::map<std::string, std::string> where;  // file -> one name it has now
    for (const auto& f : folders_) {
      for (const auto& [name, key] : Listing(f)) where.emplace(key, JoinPath(f, name));
    }
    for (const auto& f : folders_) {
      const bool keepNames =
          names_ == Names::kKeepNames || (names_ == Names::kKeepNamesOutside && f != synced_);
      survivors_[f] = keepNames ? Listing(f) : named_[f];
      for (const auto& [name, key] : survivors_[f]) {
        if (linked_.count(key)) continue;
        auto it = where.find(key);
        if (it == where.end()) {
          throw std::logic_error("power cut: " + name + " went without a trace");
        }
        if (it->second != JoinPath(f, name)) Keep(key, it->second);
      }
    }
  }

  bool cut() const { return cut_; }

  // Makes the folders hold what Cut() settled, and drops the shadow links.
  void Restore() {
    namespace fs = std::filesystem;
    for (const auto& f : folders_) {
      const auto& want = survivors_[f];
      for (const auto& [name, key] : Listing(f)) {
        auto it = want.find(name);
        if (it == want.end() || it->second != key) fs::remove(JoinPath(f, name));
      }
      for (const auto& [name, key] : want) {
        const std::string path = JoinPath(f, name);
        if (!fs::exists(fs::symlink_status(path))) fs::create_hard_link(Shadow(key), path);
        auto bytes = data_.find(key);
        const std::string durable = bytes == data_.end() ? "" : bytes->second;
        if (ReadAll(path) != durable) Rewrite(path, durable);
      }
    }
    fs::remove_all(shadow_);
  }

 private:
  static std::string Canonical(const std::string& path) {
    if (path.empty()) return path;
    return std::filesystem::weakly_canonical(path).string();
  }

  bool Modelled(const std::string& folder) const {
    for (const auto& f : folders_) {
      if (f == folder) return true;
    }
    return false;
  }

  // Which file a name reaches, as text: the volume and file numbers.
  static std::string KeyOf(const std::string& path) {
    FileInfo info;
    if (!TestEnv()->Stat(path, &info, /*follow=*/false)) {
      throw std::logic_error("power cut: no file at " + path);
    }
    return std::to_string(info.id.volume) + "-" + std::to_string(info.id.file);
  }

  static std::map<std::string, std::string> Listing(const std::string& folder) {
    std::map<std::string, std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      if (!e.is_regular_file() || e.is_symlink()) continue;
      names[e.path().filename().string()] = KeyOf(e.path().string());
    }
    return names;
  }

  std::string Shadow(const std::string& key) const { return JoinPath(shadow_, key); }

  void Keep(const std::string& key, const std::string& path) {
    if (!linked_.insert(key).second) return;
    std::filesystem::create_hard_link(path, Shadow(key));
  }

  // Writes the bytes the device kept, even into a read-only file. A file that
  // kept all its bytes is left as it stands, its times too, as on a device.
  static void Rewrite(const std::string& path, const std::string& bytes) {
    namespace fs = std::filesystem;
    if (ReadAll(path) == bytes) return;
    const fs::perms was = fs::status(path).permissions();
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    WriteAll(path, bytes);
    fs::permissions(path, was);
  }

  std::vector<std::string> folders_;
  std::string shadow_;
  Names names_;
  std::string synced_;
  std::map<std::string, std::map<std::string, std::string>> named_;  // names on the device
  std::map<std::string, std::string> data_;                          // bytes on the device
  std::set<std::string> linked_;                                     // kept in the shadow
  std::map<std::string, std::map<std::string, std::string>> survivors_;
  bool cut_ = false;
};

}  // namespace tresoria::testing

#endif  // TRESORIA_TESTS_SUPPORT_POWER_CUT_H_
