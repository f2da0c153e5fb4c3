/*
 * Keeps the list's index lines as raw bytes and makes a row's text only when the view asks for its
 * display role.
 */
#include "screens/qt/index_list_model.h"

#include <string>
#include <utility>

#include "screens/qt/text.h"
#include "store/index/vault_index.h"

namespace tresoria {

void IndexListModel::Clear() {
  beginResetModel();
  lines_ = IndexLines();
  endResetModel();
}

void IndexListModel::Append(IndexLines lines) {
  if (lines.Empty()) return;
  const int first = Count();
  // Rows are announced before the lines are taken, e.g. 3 lines after 5 gives rows 5 to 7; an
  // empty batch returns early because first to first-1 is no valid range.
  beginInsertRows({}, first, first + static_cast<int>(lines.Count()) - 1);
  lines_.Take(std::move(lines));
  endInsertRows();
}

QString IndexListModel::Shown(std::string_view bytes) {
  if (!IsCutIndexLine(bytes)) return FromStore(std::string(bytes));
  return FromStore(std::string(bytes.substr(0, kLongestIndexLine))) + QChar(0x2026);
}

int IndexListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant IndexListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  if (role == Qt::DisplayRole) return Shown(Line(index.row()));
  return {};
}

}  // namespace tresoria
