// No secret outlives its use in plain memory, on the Win32 screens: the
// real screens in this process are driven through an entry, sealing turned
// on with its recovery key shown, a code change, Lock, an entry with the
// recovery key typed from the access screen's menu and Lock again; after
// each step this process's readable memory (ReadProcessMemory over
// VirtualQuery's regions), less the guarded memory secrets live in, is
// searched for the codes, the recovery key with and without its dashes and
// the vault key's bytes.
#include <gtest/gtest.h>
#include <sodium.h>
#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/win32/screens.h"
#include "screens/win32/secret_box.h"
#include "store/vault/access_code.h"
#include "support/memory_scan.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

using namespace tresoria;
using namespace tresoria::testing;

namespace {

Secret RandomCode() {
  Secret code = Secret::WithRoom(kCodeLength);
  while (code.size() < kCodeLength) code.Append(static_cast<char>('0' + randombytes_uniform(10)));
  return code;
}

Secret WithoutDashes(const Secret& key) {
  Secret out = Secret::WithRoom(key.size());
  for (char c : key.View()) {
    if (c != '-') out.Append(c);
  }
  return out;
}

// A key pressed as the button's own click notice to its screen.
void Click(FormWindow& form, const char* name) {
  HWND button = form.Control(name);
  SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

void TypeInto(FormWindow& form, const char* name, const Secret& text) {
  for (char c : text.View()) SendMessageW(form.Control(name), WM_CHAR, static_cast<WPARAM>(c), 0);
}

bool Shown(const FormWindow* form) { return IsWindowVisible(form->Handle()) != FALSE; }

class Recorder : public Boxes {
 public:
  void ShowNotice(const std::string&, const std::string& caption) override {
    captions.push_back(caption);
  }
  void ShowError(const std::string& text) override { captions.push_back("error: " + text); }
  std::vector<std::string> captions;
};

// The steps, each run once what it waits for holds; a step may wait inside
// a screen's own loop, where the later steps go on.
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};
std::vector<Step>* steps = nullptr;
size_t next = 0;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (steps == nullptr || next >= steps->size() || !(*steps)[next].ready()) return;
  (*steps)[next++].act();
}

}  // namespace

// The scan finds a key typed into our box and copied out into ordinary
// memory, as the screens used to read a box's text (a wide string, then
// UTF-8), and nothing once our box alone held it and was wiped. So a clean
// scan of the screens means something.
TEST(Win32MemoryScanTest, ScanFindsACopyInOrdinaryMemory) {
  RegisterSecretBox();
  for (const bool copied : {true, false}) {
    Secret key = Secret::WithRoom(52);
    while (key.size() < 52) key.Append(static_cast<char>('A' + randombytes_uniform(26)));
    std::vector<Needle> needles;
    needles.push_back(MakeNeedle("typed", key.View()));
    HWND box = CreateWindowExW(0, kSecretBoxClass, L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 24,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(box, nullptr);
    for (char c : key.View()) SendMessageW(box, WM_CHAR, static_cast<WPARAM>(c), 0);
    auto* left = new std::wstring;
    if (copied) {
      left->resize(static_cast<size_t>(GetWindowTextLengthW(box)) + 1);
      left->resize(static_cast<size_t>(GetWindowTextW(box, left->data(), int(left->size()))));
    }
    SetSecretBoxText(box, Secret(std::string_view()));
    const std::vector<std::string> finds = FindInOwnMemory(needles);
    std::fill(left->begin(), left->end(), L'\0');
    delete left;
    DestroyWindow(box);
    EXPECT_EQ(finds.empty(), !copied)
        << (copied ? "a copy" : "our box alone") << " left " << finds.size();
  }
}

TEST(Win32MemoryScanTest, NoSecretLeftInPlainMemory) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  TempDir dir;
  StoreContext ctx = TestContext(TestEnv(), dir.path());
  PrepareStoreDir(ctx);
  const Secret code = RandomCode();
  Secret newCode = RandomCode();
  while (newCode.Matches(code)) newCode = RandomCode();
  ASSERT_EQ(SetCode(ctx, code, code), SetCodeResult::Updated);
  std::vector<Needle> needles;
  needles.push_back(MakeNeedle("the code", code.View()));
  needles.push_back(MakeNeedle("the new code", newCode.View()));
  std::vector<std::string> finds;
  auto scan = [&](const std::string& step) {
    for (const std::string& find : FindInOwnMemory(needles)) finds.push_back(step + ": " + find);
  };

  Recorder boxes;
  CreateScreens(ctx, boxes);
  std::optional<Secret> recovery;
  bool done = false;
  auto has = [&](const std::string& caption) {
    return !boxes.captions.empty() && boxes.captions.back() == caption;
  };
  std::vector<Step> script = {
      {[] { return Shown(Form1); },
       [&] {
         for (char d : code.View()) {
           char name[] = "Button10";
           if (d != '0') {
             name[6] = d;
             name[7] = '\0';
           }
           Click(*Form1, name);
         }
         Click(*Form1, "Button12");
       }},
      {[] { return Shown(Form3); },
       [&] {
         scan("after entry");
         // What the inside screen's menu item opens.
         Form5->ShowModal(Form3->Handle());
       }},
      {[] { return Shown(Form5); }, [] { Click(*Form5, "Button1"); }},
      {[] { return Shown(Form6); },
       [&] {
         recovery = SecretBoxText(Form6->Control("RecoveryKey"));
         needles.push_back(MakeNeedle("the recovery key", recovery->View()));
         needles.push_back(
             MakeNeedle("the recovery key without dashes", WithoutDashes(*recovery).View()));
         needles.push_back(MakeNeedle("the vault key", ctx.seal->Key().View()));
         scan("with the recovery key shown");
         Click(*Form6, "Button1");
       }},
      {[&] { return !Shown(Form6) && !Shown(Form5) && has("Sealing On"); },
       [&] {
         TypeInto(*Form3, "New", newCode);
         TypeInto(*Form3, "NewVerified", newCode);
         Click(*Form3, "Button1");
         scan("after a code change");
         Click(*Form3, "Button6");
       }},
      {[] { return !Shown(Form3) && IsWindowEnabled(Form1->Handle()); },
       [&] {
         scan("after Lock");
         // The access screen's menu, as Shift+F10 asks for it.
         SendMessageW(Form1->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Form1->Handle()),
                      static_cast<LPARAM>(-1));
       }},
      {[] { return IsWindowVisible(FindWindowW(L"#32768", nullptr)) != FALSE; },
       [] {
         PostMessageW(Form1->Handle(), WM_KEYDOWN, VK_DOWN, 0);
         PostMessageW(Form1->Handle(), WM_KEYDOWN, VK_RETURN, 0);
       }},
      {[] { return Shown(Form7); },
       [&] {
         TypeInto(*Form7, "RecoveryKey", *recovery);
         Click(*Form7, "Button1");
       }},
      {[&] { return Shown(Form3) && has(kNewCodeCaption); },
       [&] {
         scan("with the recovery key typed");
         Click(*Form3, "Button6");
       }},
      {[] { return !Shown(Form3) && !Shown(Form7) && IsWindowEnabled(Form1->Handle()); },
       [&] {
         scan("after Lock again");
         done = true;
       }},
  };
  steps = &script;
  next = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, Tick);
  const DWORD deadline = GetTickCount() + 60000;
  FormWindow::RunLoopUntil([&] { return done || GetTickCount() > deadline; });
  KillTimer(nullptr, timer);
  steps = nullptr;
  DestroyScreens();

  EXPECT_TRUE(done) << "stopped before step " << next;
  EXPECT_TRUE(recovery.has_value());
  std::string all;
  for (const std::string& find : finds) all += find + "\n";
  EXPECT_TRUE(finds.empty()) << all;
  std::string captions;
  for (const std::string& c : boxes.captions) captions += c + "|";
  EXPECT_NE(captions.find("Update Complete"), std::string::npos) << captions;
}
