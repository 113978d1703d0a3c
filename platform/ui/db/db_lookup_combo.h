// Lookup combo: the field holds a key; the list shows the rows of a list
// dataset in columns (list fields with widths in characters), and picking a
// row stores that row's key field.
#pragma once

#include <QComboBox>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/db/control_link.h"

class QStandardItemModel;
class QTreeView;

namespace quarix {

class TDBLookupCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit TDBLookupCombo(QWidget* parent = nullptr);
  ~TDBLookupCombo() override;

  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetDataField(name); }
  void SetListSource(db::TDataSource* source);
  void SetKeyField(const QString& name);
  // "NOMBRE;NIF" and their widths in characters (missing widths: the
  // field's display width). The first list field is the one shown closed.
  void SetListFields(const QString& names, const std::vector<int>& widths = {});
  // Bound to a lookup field, the combo takes its list dataset, key and
  // result from the field's definition unless they were set, and stores the
  // key into the field's key field.

  // Reads the list dataset again.
  void RefreshList();
  QString KeyValue() const;  // the key of the row shown, empty for none
  int ListRowCount() const;
  // A combo bound to no field (a range of a listing) shows this key's row.
  void SetKeyValue(const QString& key);

  // With a caption set, the drop-down opens the search dialog under that
  // caption in place of the list; an add handler puts "&Añadir" on it.
  void SetSearchCaption(const QString& caption) { search_caption_ = caption; }
  const QString& SearchCaption() const { return search_caption_; }
  std::function<void()> on_add;
  // Shows the search dialog; on "&Aceptar" the chosen row's key is stored
  // as a pick from the list would. False when nothing was chosen.
  bool ShowSearchDialog();

  void showPopup() override;

 signals:
  // The user picked a row (from the list or the search dialog).
  void KeyChosen(const QString& key);

 private:
  class ListLink;
  void ShowField();
  void Choose(int row);
  void TakeLookupDefinition();
  db::TField* KeyTarget() const;

  TControlLink link_;
  std::unique_ptr<ListLink> list_link_;
  QStandardItemModel* model_;
  QTreeView* view_;
  QString key_field_;
  QStringList list_fields_;
  std::vector<int> widths_;
  QStringList keys_;
  db::TDataSource own_list_source_;  // over a lookup field's list dataset
  const db::TField* lookup_taken_ = nullptr;
  QString search_caption_;
  QString unbound_key_;
};

}  // namespace quarix
