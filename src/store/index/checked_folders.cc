#include "store/index/checked_folders.h"

#include <sodium.h>

#include <charconv>

#include "store/base/hex.h"
#include "store/base/io_error.h"
#include "store/base/name_hash.h"
#include "store/hold/context.h"
#include "store/hold/store_replace.h"
#include "store/seal/sodium_ready.h"

namespace tresoria {
namespace {

constexpr char kFirstLine[] = "tresoria checked folders 2";
// Written before stamps named their mounting: read, but as stamps of no
// known mounting, which prove nothing.
constexpr char kFirstLineWithoutMountings[] = "tresoria checked folders 1";
// A record larger than this is no record this program wrote (a line per
// folder of eight or more listed files).
constexpr uint64_t kLargestRecord = 64ull << 20;

// The check value closing the record: a spoilt or cut record never reads as
// one, whatever was lost or changed.
std::string CheckValue(std::string_view body) {
  EnsureSodium();
  unsigned char sum[16];
  crypto_generichash(sum, sizeof sum, reinterpret_cast<const unsigned char*>(body.data()),
                     body.size(), nullptr, 0);
  return Hex(sum, sizeof sum);
}

template <typename Number>
bool TakeNumber(std::string_view& rest, Number& value) {
  const size_t space = rest.find(' ');
  if (space == std::string_view::npos) return false;
  const char* end = rest.data() + space;
  const auto [at, error] = std::from_chars(rest.data(), end, value);
  if (error != std::errc() || at != end) return false;
  rest.remove_prefix(space + 1);
  return true;
}

std::string ReadRecord(Env* env, const std::string& path, std::optional<FileInfo>* from) {
  auto file = env->OpenForReading(path);
  const FileInfo info = file->Info();
  const uint64_t size = info.size;
  if (size > kLargestRecord) return {};
  std::string text(size + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const size_t n = file->Read(text.data() + got, text.size() - got);
    if (n == 0) break;
    got += n;
  }
  file->Close();
  // A record grown since its size was taken is being written over: none.
  if (got > size) return {};
  text.resize(got);
  if (from != nullptr) *from = info;
  return text;
}

}  // namespace

uint64_t NamesHash(const std::vector<std::string_view>& names) {
  uint64_t h = names.size();
  for (const std::string_view name : names) h = NameHash(name, h);
  return h;
}

CheckedFolders CheckedFolders::Read(Env* env, const std::string& path,
                                    std::optional<FileInfo>* from) {
  if (from != nullptr) from->reset();
  try {
    return FromText(ReadRecord(env, path, from));
  } catch (const IoError&) {
    return {};  // missing or unreadable: every folder is read
  }
}

const CheckedFolder* CheckedFolders::Find(std::string_view part) const {
  const auto it = folders_.find(part);
  return it == folders_.end() ? nullptr : &it->second;
}

bool CheckedFolders::Holds(std::string_view part, const CheckedFolder& now) const {
  const CheckedFolder* found = Find(part);
  return found != nullptr && found->stamp.mounting.Known() && *found == now;
}

void CheckedFolders::Add(std::string_view part, const CheckedFolder& found) {
  folders_.insert_or_assign(std::string(part), found);
}

void CheckedFolders::AddAll(const CheckedFolders& more) {
  folders_.insert(more.folders_.begin(), more.folders_.end());
}

std::string CheckedFolders::Text() const {
  std::string text = std::string(kFirstLine) + "\n";
  for (const auto& [part, f] : folders_) {
    text += std::to_string(f.stamp.id.volume) + ' ' + std::to_string(f.stamp.id.file) + ' ' +
            std::to_string(f.stamp.modifiedNs) + ' ' + std::to_string(f.stamp.changedNs) + ' ' +
            std::to_string(f.stamp.mounting.mount) + ' ' + std::to_string(f.stamp.mounting.boot) +
            ' ' + std::to_string(f.names) + ' ' + std::to_string(f.namesHash) + ' ' + Hex(part) +
            '\n';
  }
  text += CheckValue(text) + '\n';
  return text;
}

CheckedFolders CheckedFolders::FromText(std::string_view text) {
  if (text.empty() || text.back() != '\n') return {};
  text.remove_suffix(1);
  const size_t last = text.rfind('\n');
  if (last == std::string_view::npos) return {};
  const std::string_view body = text.substr(0, last + 1);
  if (text.substr(last + 1) != CheckValue(body)) return {};
  const size_t first = body.find('\n');
  const std::string_view head = body.substr(0, first);
  const bool mountings = head == kFirstLine;
  if (!mountings && head != kFirstLineWithoutMountings) return {};
  CheckedFolders record;
  for (size_t at = first + 1; at < body.size();) {
    const size_t end = body.find('\n', at);
    std::string_view rest = body.substr(at, end - at);
    at = end + 1;
    CheckedFolder f;
    if (!TakeNumber(rest, f.stamp.id.volume) || !TakeNumber(rest, f.stamp.id.file) ||
        !TakeNumber(rest, f.stamp.modifiedNs) || !TakeNumber(rest, f.stamp.changedNs) ||
        (mountings &&
         (!TakeNumber(rest, f.stamp.mounting.mount) || !TakeNumber(rest, f.stamp.mounting.boot))) ||
        !TakeNumber(rest, f.names) || !TakeNumber(rest, f.namesHash)) {
      return {};
    }
    std::optional<std::string> part = Unhex(rest);
    if (!part || part->empty() || !record.folders_.try_emplace(std::move(*part), f).second) {
      return {};
    }
  }
  return record;
}

void CheckedFolders::WriteOver(const StoreGuard& held, const CheckedFolders& before) const {
  if (*this == before) return;
  try {
    const std::string text = Text();
    ReplaceSteps steps;
    steps.produce = [&](ReadableFile*, WritableFile& out) { out.Append(text.data(), text.size()); };
    // Lost or spoilt by a power cut, it costs one read of each folder.
    steps.sync = false;
    ReplaceStoreFile(held, held.ctx().paths.checked, nullptr, steps);
  } catch (const IoError&) {
    // Only reads are lost: the next check reads the folders again.
  }
}

}  // namespace tresoria
