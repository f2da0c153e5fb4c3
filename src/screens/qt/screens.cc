/*
 * Creates the program's screens in a fixed order and deletes them in the reverse order.
 */
#include "screens/qt/screens.h"

#include "screens/qt/design.h"
#include "screens/qt/tform1.h"
#include "screens/qt/tform2.h"
#include "screens/qt/tform3.h"
#include "screens/qt/tform4.h"
#include "screens/qt/tform5.h"
#include "screens/qt/tform6.h"
#include "screens/qt/tform7.h"
#include "screens/qt/tform8.h"

namespace tresoria {

void CreateScreens(StoreContext& store, Boxes& boxes, IndexReadAhead ahead) {
  // The shared look and the accessibility factories are installed before any screen exists.
  InstallScreenLook();
  Form1 = new TForm1(store, boxes);
  // The tell-tale's check takes the reads begun ahead, and the list the
  // lines it read.
  IndexRead checked = Form1->FormCreate(std::move(ahead));
  Form2 = new TForm2;
  Form3 = new TForm3(store, boxes);
  // Form3's creation takes Form1's check result, so Form1 must be created and run first.
  Form3->FormCreate(std::move(checked));
  Form4 = new TForm4;
  Form5 = new TForm5(store, boxes);
  Form6 = new TForm6;
  Form7 = new TForm7;
  Form8 = new TForm8;
}

void DestroyScreens() {
  delete Form8;
  delete Form7;
  delete Form6;
  delete Form5;
  delete Form4;
  delete Form3;
  delete Form2;
  delete Form1;
  // Every pointer is cleared after the deletes so a later CreateScreens starts from null globals
  // and none is left dangling.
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
