#ifndef TRESORIA_SCREENS_QT_DESIGN_H_
#define TRESORIA_SCREENS_QT_DESIGN_H_

class QWidget;

namespace tresoria {

// The look all screens share: the classic widget style, and free fonts in
// place of the design's "MS Sans Serif", "Arial" and "Impact".
void InstallScreenLook();

// Finishes a screen built from its Designer file with what those files
// cannot say in our terms. Dynamic properties carry the design's values:
//  - fontHeight (negative: character height in pixels), fontColor, color;
//  - textAlign ("right", "center") of a memo;
//  - itemHeight of a list box: the height of every item;
//  - keepBeside on a label: the label whose right end it follows at the
//    design's distance, once labels have the size of their text.
// And for every screen: labels sized to their text and filled with their
// parent's colour, no default button, Enter presses the focused button, Esc
// does nothing, a fixed client size, a title bar with the system menu and
// minimise and maximise buttons, centred on the screen when shown.
void ApplyDesign(QWidget* form);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_DESIGN_H_
