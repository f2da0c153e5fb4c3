/*
 * Wires the two handler-less screens, whose only action is an OK button that closes them. Also
 * creates and destroys all eight screen objects. Creation order matters: Form1's creation handler
 * produces the index read that Form3's creation handler takes.
 */
#include "screens/win32/screens.h"

using namespace tresoria;

TForm2* Form2 = nullptr;
TForm4* Form4 = nullptr;

TForm2::TForm2() : FormWindow(design::kTForm2) {
  // Close hides the screen; it stays for reuse.
  OnClick("Button1", [this] { Close(); });
}

TForm4::TForm4() : FormWindow(design::kTForm4) {
  OnClick("Button1", [this] { Close(); });
}

namespace tresoria {

void CreateScreens(StoreContext& store, Boxes& boxes) {
  Form1 = new TForm1(store, boxes);
  // The list takes the lines the tell-tale's check read (no read is begun
  // ahead on Windows).
  IndexRead checked = Form1->FormCreate();
  Form2 = new TForm2();
  Form3 = new TForm3(store, boxes);
  // The index read from the access screen is moved into the inside screen.
  Form3->FormCreate(std::move(checked));
  Form4 = new TForm4();
  Form5 = new TForm5(store, boxes);
  Form6 = new TForm6();
  Form7 = new TForm7();
  Form8 = new TForm8();
  // Only the access screen is shown at start.
  Form1->Show();
}

void DestroyScreens() {
  // Deleted in reverse order of creation.
  delete Form8;
  delete Form7;
  delete Form6;
  delete Form5;
  delete Form4;
  delete Form3;
  delete Form2;
  delete Form1;
  // Pointers are cleared so later checks see no screens.
  Form1 = nullptr;
  Form2 = nullptr;
  Form3 = nullptr;
  Form4 = nullptr;
  Form5 = nullptr;
  Form6 = nullptr;
  Form7 = nullptr;
  Form8 = nullptr;
}

}  // namespace tresoria
