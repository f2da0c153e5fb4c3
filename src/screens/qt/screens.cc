#include "screens/qt/screens.h"

#include "screens/qt/design.h"
#include "screens/qt/tform1.h"
#include "screens/qt/tform2.h"
#include "screens/qt/tform3.h"
#include "screens/qt/tform4.h"

namespace tresoria {

void CreateScreens(StoreContext& store, Boxes& boxes) {
  InstallScreenLook();
  Form1 = new TForm1(store, boxes);
  Form1->FormCreate();
  Form2 = new TForm2;
  Form3 = new TForm3(store, boxes);
  Form3->FormCreate();
  Form4 = new TForm4;
}

void DestroyScreens() {
  delete Form4;
  delete Form3;
  delete Form2;
  delete Form1;
  Form1 = nullptr;
  Form2 = nullptr;
  Form3 = nullptr;
  Form4 = nullptr;
}

}  // namespace tresoria
