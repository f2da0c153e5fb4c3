#include "screens/qt/index_list_model.h"

#include <iterator>
#include <utility>

#include "screens/qt/text.h"
#include "store/files.h"
#include "store/vault_index.h"

namespace tresoria {

void IndexListModel::Clear() {
  beginResetModel();
  lines_.clear();
  lines_.shrink_to_fit();
  endResetModel();
}

void IndexListModel::Append(std::vector<std::string> lines) {
  if (lines.empty()) return;
  const int first = Count();
  beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
  if (lines_.empty()) {
    lines_ = std::move(lines);
  } else {
    lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                  std::make_move_iterator(lines.end()));
  }
  endInsertRows();
}

QString IndexListModel::Shown(const std::string& bytes) {
  if (!IsCutIndexLine(bytes)) return FromStore(bytes);
  return FromStore(bytes.substr(0, kLongestIndexLine)) + QChar(0x2026);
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
