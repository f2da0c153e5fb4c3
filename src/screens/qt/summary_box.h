#ifndef TRESORIA_SCREENS_QT_SUMMARY_BOX_H_
#define TRESORIA_SCREENS_QT_SUMMARY_BOX_H_

#include <QString>
#include <QStringList>

namespace tresoria {

// A batch's summary: a notice ("Added Files", "Removed Files") whose head
// stands above a list of the files not done, which scrolls. Without such
// files it is the plain notice. It leaves the screens behind usable, as a
// notice does, and the box recorder (shell/notice.h) takes it in a test, its
// text the head and the lines, one a line.
void ShowSummary(const QString& caption, const QString& head, const QStringList& lines);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_SUMMARY_BOX_H_
