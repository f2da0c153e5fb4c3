#ifndef TRESORIA_SCREENS_WIN32_DESIGN_TABLE_H_
#define TRESORIA_SCREENS_WIN32_DESIGN_TABLE_H_

#include <cstdint>

namespace tresoria::design {

// The screens' design as data, written at build time from the Designer
// files by design_tables.py, so the Win32 screens and the Qt ones share one
// source for places, sizes, texts, fonts, colours and tab order.

// Secret: a box of ours that keeps its text only in guarded memory.
enum class Kind : uint8_t { Label, Panel, Button, Memo, Edit, List, Secret };
enum class Align : uint8_t { Left, Center, Right };
enum class Bevel : uint8_t { None, Lowered, Raised };

// A colour as 0xRRGGBB, or kNoColour where the design leaves it to the parent
// (a background) or to the system (a text colour).
inline constexpr int32_t kNoColour = -1;

// A font with every attribute resolved from the control's parents.
struct Font {
  const wchar_t* face;
  int height;  // negative: the character height in pixels
  bool bold;
  bool underline;
};

struct Control {
  const char* name;  // the design name
  Kind kind;
  int parent;  // index of the parent control in the same table; -1 for the window
  int x, y, w, h;
  int tab;                        // place in the window's tab order; -1 for none
  const wchar_t* text;            // line ends as CR LF
  const wchar_t* accessibleName;  // empty where the design gives none
  Font font;
  int32_t fontColour;
  int32_t colour;
  Align align;
  bool readOnly;
  bool masked;
  bool vscroll;
  int itemHeight;  // list boxes; 0 for the default
  int keepBeside;  // index of the label whose right end this one follows; -1 for none
  Bevel bevelOuter;
  Bevel bevelInner;
  bool singleBorder;
};

struct Form {
  const char* name;  // the class name, "TForm1" to "TForm8"
  const wchar_t* caption;
  int clientWidth, clientHeight;
  Font font;
  int32_t colour;  // kNoColour: the system's face colour
  const Control* controls;
  int count;
};

extern const Form kTForm1;
extern const Form kTForm2;
extern const Form kTForm3;
extern const Form kTForm4;
// The Sealing screen, the recovery key shown, the recovery key asked for.
extern const Form kTForm5;
extern const Form kTForm6;
extern const Form kTForm7;
// The list of the vault's files.
extern const Form kTForm8;

// Every form, in the order the program creates its screens.
extern const Form* const kForms[8];

// The form with this class name, or nullptr.
const Form* FindForm(const char* name);
// The index of the named control in `form`, or -1.
int FindControl(const Form& form, const char* name);

}  // namespace tresoria::design

#endif  // TRESORIA_SCREENS_WIN32_DESIGN_TABLE_H_
