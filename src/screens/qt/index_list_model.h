#ifndef TRESORIA_SCREENS_QT_INDEX_LIST_MODEL_H_
#define TRESORIA_SCREENS_QT_INDEX_LIST_MODEL_H_

#include <QAbstractListModel>
#include <string_view>

#include "store/index/index_lines.h"

namespace tresoria {

// The index lines the inside screen's list shows, kept as their bytes: a
// line's text is made only when the view draws or asks for it, so a vault of
// 100,000 files costs what reading its index costs, with no item per line.
class IndexListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  void Clear();
  void Append(IndexLines lines);
  int Count() const { return static_cast<int>(lines_.Count()); }
  // The exact bytes of a row's index line.
  std::string_view Line(int row) const { return lines_.Line(static_cast<size_t>(row)); }

  // The text of a line as the list shows it: invalid UTF-8 as U+FFFD, and a
  // line cut at the bound with its first bytes and "…".
  static QString Shown(std::string_view bytes);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  IndexLines lines_;
};

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_QT_INDEX_LIST_MODEL_H_
