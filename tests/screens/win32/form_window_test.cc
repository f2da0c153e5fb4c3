// A screen moved to a monitor of another scale lays itself out again: every
// control, the client area and the fonts follow the new scale, and going
// back gives the first layout again.
#include "screens/win32/form_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "screens/win32/design_table.h"

using namespace tresoria;

namespace {

// One read of a screen: its client rectangle plus, for each control that has a window, its
// rectangle and font height, in matching order.
struct Layout {
  RECT client;
  std::vector<RECT> controls;  // within their parents' client areas
  std::vector<LONG> fontHeights;
};

// Skipped controls keep the vectors' indices aligned between reads of the same form, but not with
// form.controls. Each font height comes from WM_GETFONT through GetObjectW.
Layout Read(const FormWindow& w, const design::Form& form) {
  Layout out;
  GetClientRect(w.Handle(), &out.client);
  for (int i = 0; i < form.count; ++i) {
    HWND h = w.Control(form.controls[i].name);
    if (h == nullptr) continue;  // a label, painted by its parent
    RECT r;
    GetWindowRect(h, &r);
    // Maps both corners from screen to parent-client coordinates, so moving the window alone does
    // not change the values.
    MapWindowPoints(HWND_DESKTOP, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    out.controls.push_back(r);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), sizeof font, &font);
    out.fontHeights.push_back(font.lfHeight);
  }
  return out;
}

// The suggested rectangle is 100 by 100 at at. The test expects only its top-left to be kept,
// since the client size must follow the scale instead.
void ChangeDpi(HWND hwnd, int dpi, POINT at) {
  RECT suggested{at.x, at.y, at.x + 100, at.y + 100};
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// Within a pixel of `factor` times `base`: a scaled place may round.
void ExpectScaled(LONG actual, LONG base, int factor, const char* what) {
  // For example, base 13 at factor 2 accepts 25, 26 or 27.
  EXPECT_LE(std::abs(actual - factor * base), 1) << what << ": " << actual << " for " << base;
}

class FormWindowDpiTest : public testing::TestWithParam<const design::Form*> {};

TEST_P(FormWindowDpiTest, FollowsItsWindowToAnotherScaleAndBack) {
  const design::Form& form = *GetParam();
  FormWindow w(form);
  const int dpi = WindowDpi(w.Handle());
  const Layout base = Read(w, form);
  ASSERT_FALSE(base.controls.empty());

  // Doubles the scale and suggests the top-left corner 30,20.
  ChangeDpi(w.Handle(), 2 * dpi, POINT{30, 20});
  const Layout twice = Read(w, form);
  ExpectScaled(twice.client.right, base.client.right, 2, "client width");
  ExpectScaled(twice.client.bottom, base.client.bottom, 2, "client height");
  RECT frame;
  GetWindowRect(w.Handle(), &frame);
  EXPECT_EQ(frame.left, 30);
  EXPECT_EQ(frame.top, 20);
  for (size_t i = 0; i < base.controls.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectScaled(twice.controls[i].left, base.controls[i].left, 2, "left");
    ExpectScaled(twice.controls[i].top, base.controls[i].top, 2, "top");
    ExpectScaled(twice.controls[i].right, base.controls[i].right, 2, "right");
    ExpectScaled(twice.controls[i].bottom, base.controls[i].bottom, 2, "bottom");
    ExpectScaled(twice.fontHeights[i], base.fontHeights[i], 2, "font height");
  }

  // Returns to the first scale at another place. Exact equality below requires that no rounding
  // from the doubled layout carries back.
  ChangeDpi(w.Handle(), dpi, POINT{40, 25});
  const Layout back = Read(w, form);
  EXPECT_EQ(back.client.right, base.client.right);
  EXPECT_EQ(back.client.bottom, base.client.bottom);
  for (size_t i = 0; i < base.controls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(EqualRect(&back.controls[i], &base.controls[i]));
    EXPECT_EQ(back.fontHeights[i], base.fontHeights[i]);
  }
}

// Runs once for each of the four design forms, with each instance named after its form.
INSTANTIATE_TEST_SUITE_P(Screens, FormWindowDpiTest,
                         testing::Values(&design::kTForm1, &design::kTForm2, &design::kTForm3,
                                         &design::kTForm4),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
