// Many files at once: the boxes, the batch and its summary.
#include <algorithm>
#include <exception>
#include <set>

#include "screens/inside_screen.h"
#include "shell/handler.h"
#include "store/base/progress.h"
#include "store/vault/gather.h"

namespace tresoria {
namespace {

// A box names this many files of each kind; the summary names every failure.
constexpr size_t kFirstNames = 5;

std::string Files(size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

// "512 bytes", "4.0 KB", "1.5 MB": worked in whole numbers, so that no
// locale's decimal comma creeps in.
std::string SizeText(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  uint64_t unit = 1024;
  size_t at = 0;
  while (at + 1 < std::size(kUnits) && bytes / unit >= 1024) {
    unit *= 1024;
    ++at;
  }
  const uint64_t tenths = bytes / unit * 10 + (bytes % unit * 10 + unit / 2) / unit;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[at];
}

void AddFirstNames(std::vector<std::string>& lines, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size() && i < kFirstNames; ++i) lines.push_back(names[i]);
  if (names.size() > kFirstNames) {
    lines.push_back("and " + std::to_string(names.size() - kFirstNames) + " more.");
  }
}

std::vector<std::string> Names(const std::vector<BatchFile>& files) {
  std::vector<std::string> names;
  for (const BatchFile& file : files) names.push_back(file.name);
  return names;
}

void AddFailures(std::vector<std::string>& lines, const std::vector<BatchFailure>& failures) {
  for (const BatchFailure& failure : failures)
    lines.push_back(failure.name + ": " + failure.reason);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
  return text;
}

BatchBox AddBox(const Gathered& gathered) {
  BatchBox box{kAddBoxCaption, "", {}};
  std::vector<std::string> lines;
  if (!gathered.toAdd.empty()) {
    lines.push_back(Files(gathered.toAdd.size()) + " to add, " + SizeText(gathered.toAddBytes) +
                    " in all:");
    AddFirstNames(lines, Names(gathered.toAdd));
    box.keys.push_back(BatchChoice::kAdd);
  }
  if (!gathered.inVault.empty()) {
    lines.push_back(Files(gathered.inVault.size()) + " in the Vault already, " +
                    SizeText(gathered.inVaultBytes) + " in all, which \"Take Out\" takes out:");
    AddFirstNames(lines, Names(gathered.inVault));
    box.keys.push_back(BatchChoice::kTakeOut);
  }
  if (!gathered.refused.empty()) {
    lines.push_back(Files(gathered.refused.size()) + " that cannot be added:");
    std::vector<std::string> failures;
    AddFailures(failures, gathered.refused);
    AddFirstNames(lines, failures);
  }
  box.text = Joined(lines);
  box.keys.push_back(BatchChoice::kCancel);
  return box;
}

std::string SummaryHead(bool adding, const BatchResult& result, size_t failures) {
  std::string head =
      Files(result.done.size()) + (adding ? " added to the Vault" : " removed from the Vault");
  if (result.cancelled) {
    head += " before the Cancel; " + std::to_string(result.notBegun) +
            (result.notBegun == 1 ? " was left as it was" : " were left as they were");
  }
  if (failures == 0) return head + ".";
  return head + "; " + std::to_string(failures) + " could not be:";
}

}  // namespace

const char* BatchKeyText(BatchChoice key) {
  switch (key) {
    case BatchChoice::kAdd:
      return "Add";
    case BatchChoice::kTakeOut:
      return "Take Out";
    case BatchChoice::kRemove:
      return "Remove";
    case BatchChoice::kCancel:
      break;
  }
  return "Cancel";
}

std::string BatchProgressText(bool adding, const BatchProgress& at) {
  return std::string(adding ? "Adding " : "Removing ") + std::to_string(at.at + 1) + " of " +
         std::to_string(at.count) + ": " + std::string(at.name);
}

void InsideScreen::OfferNames(const std::vector<std::string>& names,
                              const std::vector<std::string>& notLocal) {
  if (names.empty() && notLocal.empty()) return;
  RunHandler(boxes_, [&] {
    const Gathered gathered = GatherNames(store_, names, notLocal);
    if (gathered.toAdd.empty() && gathered.inVault.empty()) {
      // Nothing to offer: only what could not be added is told.
      std::vector<std::string> lines;
      AddFailures(lines, gathered.refused);
      view_.ShowSummary(kAddedCaption, SummaryHead(true, {}, lines.size()), lines);
      return;
    }
    const BatchBox box = AddBox(gathered);
    const BatchChoice choice = view_.AskBatch(box);
    if (std::find(box.keys.begin(), box.keys.end(), choice) == box.keys.end()) return;
    if (choice == BatchChoice::kAdd) RunBatch(true, gathered.toAdd, gathered.refused);
    if (choice == BatchChoice::kTakeOut) RunBatch(false, gathered.inVault, {});
  });
}

void InsideScreen::RemoveSelectedClick() {
  RunHandler(boxes_, [this] {
    std::vector<BatchFile> files;
    std::set<std::string> seen;
    uint64_t bytes = 0;
    for (const int row : view_.SelectedRows()) {
      if (row < 0 || row >= view_.ListCount()) continue;
      BatchFile file{view_.ListLine(row), 0};
      // A name listed twice is taken out once.
      if (!seen.insert(file.name).second) continue;
      FileInfo info;
      try {
        if (store_.env->Stat(file.name, &info, /*follow=*/false)) file.size = info.size;
      } catch (const std::exception&) {
        // Its size only feeds the bar; taking it out tells what is wrong.
      }
      bytes += file.size;
      files.push_back(std::move(file));
    }
    if (files.empty()) return;
    std::vector<std::string> lines{Files(files.size()) + " to take out of the Vault, " +
                                   SizeText(bytes) + " in all:"};
    AddFirstNames(lines, Names(files));
    const BatchBox box{
        kRemoveBoxCaption, Joined(lines), {BatchChoice::kRemove, BatchChoice::kCancel}};
    if (view_.AskBatch(box) == BatchChoice::kRemove) RunBatch(false, files, {});
  });
}

// One progress box over the batch, the list read afresh, then one summary.
void InsideScreen::RunBatch(bool adding, const std::vector<BatchFile>& files,
                            const std::vector<BatchFailure>& refused) {
  const bool atOnce = std::any_of(files.begin(), files.end(), [](const BatchFile& file) {
    return file.size >= kLongWorkBytes;
  });
  BatchResult result;
  try {
    view_.WithBatchProgress(adding, atOnce, [&](const BatchProgressFn& progress) {
      result = adding ? AddManyToVault(store_, files, progress)
                      : RemoveManyFromVault(store_, files, progress);
    });
  } catch (...) {
    // The files done before the failure are listed all the same. The failure
    // itself is what the error box tells, not a second one of the list.
    try {
      RefreshFileList();
    } catch (const std::exception&) {
    }
    throw;
  }
  RefreshFileList();
  std::vector<std::string> lines;
  AddFailures(lines, refused);
  AddFailures(lines, result.failed);
  view_.ShowSummary(adding ? kAddedCaption : kRemovedCaption,
                    SummaryHead(adding, result, lines.size()), lines);
}

void InsideScreen::ListEnter() {
  RunHandler(boxes_, [this] {
    const int row = view_.CurrentRow();
    if (row < 0 || row >= view_.ListCount()) return;
    view_.SetFieldText(InsideField::removethisfilename, view_.ListLine(row));
  });
}

// A stamp check: another window's add or removal replaces or grows the index.
// An index that cannot be looked at leaves the list as it is. A read that fails is not tried again
// until the index changes once more, so that the error box, once dismissed, does not bring itself
// back.
void InsideScreen::ScreenActivated() {
  FileInfo now;
  try {
    if (!store_.env->Stat(store_.paths.vaultIndex, &now, /*follow=*/true)) return;
  } catch (const std::exception&) {
    return;
  }
  if (listedFrom_ && SameRead(*listedFrom_, now)) return;
  listedFrom_ = now;
  RunHandler(boxes_, [this] { RefreshFileList(); });
}

}  // namespace tresoria
