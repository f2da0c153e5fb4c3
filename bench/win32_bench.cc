// The Windows figures, run under Wine by bench/windows_bench.sh: start-up to
// the shown access screen with a large vault against an empty one, and the
// start-up check against a bare read of the vault's folders, all in one
// process. Prints figure lines in the form of bench/run.sh; asserts nothing.
// Usage: win32_bench FULL_STORE EMPTY_STORE RUNS FOLDER...
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "screens/win32/screens.h"
#include "shell/open_store.h"
#include "shell/win32/win32_boxes.h"
#include "store/platform/win32/win32_env.h"
#include "store/platform/win32/win32_text.h"
#include "store/vault/tell_tale.h"

namespace {

using tresoria::StoreContext;

double MedianSeconds(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// What the program does from the store's opening to its first shown screen,
// with every message that showing it queued handled, then taken down again.
void StartUp(StoreContext& store) {
  if (!tresoria::OpenStore(
          store, tresoria::ProgramWin32Boxes(), [] {},
          [&] { tresoria::CreateScreens(store, tresoria::ProgramWin32Boxes()); })) {
    std::fprintf(stderr, "win32_bench: the store did not open\n");
    std::exit(1);
  }
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  tresoria::DestroyScreens();
}

void Line(const char* label, double ours, double ref, double target) {
  const double r = ours / ref;
  std::printf("%-46s %9.3f s %9.3f s  ratio %5.2f  target <= %g  %s\n", label, ours, ref, r, target,
              r <= target ? "met" : "NOT MET");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: win32_bench FULL_STORE EMPTY_STORE RUNS FOLDER...\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  tresoria::Win32Env env;
  StoreContext full, empty;
  full.env = empty.env = &env;
  full.paths = tresoria::StorePaths::InDir(tresoria::Narrow(argv[1]));
  empty.paths = tresoria::StorePaths::InDir(tresoria::Narrow(argv[2]));
  const int runs = std::max(1, _wtoi(argv[3]));
  std::vector<std::wstring> folders(argv + 4, argv + argc);

  // The first start, or one after every folder changed, reads every folder.
  const std::wstring record = tresoria::Widen(full.paths.checked);
  const auto first = [&](const std::function<void()>& run) {
    DeleteFileW(record.c_str());
    run();
  };
  StartUp(full);  // warms the file system's caches
  const double fullStart = MedianSeconds(runs, [&] { StartUp(full); });
  const double emptyStart = MedianSeconds(runs, [&] { StartUp(empty); });
  const double firstStart = MedianSeconds(runs, [&] { first([&] { StartUp(full); }); });
  Line("start-up (Wine), 100,000-file vault vs empty", fullStart, emptyStart, 3);
  Line("first start-up (Wine), same vault vs empty", firstStart, emptyStart, 3);

  const auto runTellTale = [&] {
    tresoria::TellTaleReport report;
    tresoria::RunTellTale(full, report);
    if (report.vaultFiles != "Verified") std::fprintf(stderr, "win32_bench: vault not verified\n");
  };
  const double check = MedianSeconds(runs, runTellTale);
  const double firstCheck = MedianSeconds(runs, [&] { first(runTellTale); });
  const double reads = MedianSeconds(runs, [&] {
    size_t entries = 0;
    for (const auto& folder : folders) {
      WIN32_FIND_DATAW data;
      HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
      if (find == INVALID_HANDLE_VALUE) continue;
      do {
        ++entries;
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    if (entries == 0) std::fprintf(stderr, "win32_bench: no folder read\n");
  });
  Line("RunTellTale (Wine) 100,000 files vs folder reads", check, reads, 1.5);
  Line("first RunTellTale (Wine) vs folder reads", firstCheck, reads, 1.5);
  CoUninitialize();
  return 0;
}
