#ifndef TRESORIA_TESTS_SUPPORT_WIN32_ID_MARKS_H_
#define TRESORIA_TESTS_SUPPORT_WIN32_ID_MARKS_H_

#include <windows.h>

#include <map>
#include <tuple>

#include "store/platform/win32/win32_mark.h"

namespace tresoria {

// Stands in for the mark's named stream under Wine, which has none: the
// record is kept in memory under the file's volume, number and creation
// time, which a rename keeps, so the mark follows the file the way a stream
// does on NTFS. Wine's file numbers are inode numbers, which a new file may
// reuse as soon as an old one is gone; the creation time tells them apart.
// The stream itself needs a run on real Windows.
class IdMarks final : public MarkStore {
 public:
  std::optional<std::string> Read(Win32Handle file, const std::string& path,
                                  MarkName name) override {
    auto it = marks_.find(Key(file, path, name));
    if (it == marks_.end()) return std::nullopt;
    return it->second;
  }
  void Write(Win32Handle file, const std::string& path, MarkName name,
             const std::string& record) override {
    marks_[Key(file, path, name)] = record;
  }

 private:
  using MarkKey = std::tuple<uint64_t, uint64_t, int64_t, MarkName>;
  static MarkKey Key(Win32Handle file, const std::string& path, MarkName name) {
    FileId id = InfoOfHandle(file, path).id;
    FILE_BASIC_INFO basic{};
    GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    return {id.volume, id.file, basic.CreationTime.QuadPart, name};
  }
  std::map<MarkKey, std::string> marks_;
};

}  // namespace tresoria

#endif  // TRESORIA_TESTS_SUPPORT_WIN32_ID_MARKS_H_
