// Navigator: first, prior, next, last, insert, delete, edit, post, cancel
// and refresh buttons over a data source, plus named extra buttons
// ("Imprimir", "Cerrar"). Deleting asks for confirmation through the
// message box.
#pragma once

#include <QWidget>
#include <functional>
#include <map>

#include "platform/db/data_source.h"

class QHBoxLayout;
class QToolButton;

namespace quarix {

enum class TNavigateBtn {
  nbFirst,
  nbPrior,
  nbNext,
  nbLast,
  nbInsert,
  nbDelete,
  nbEdit,
  nbPost,
  nbCancel,
  nbRefresh
};

class TDBNavigator : public QWidget {
  Q_OBJECT

 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  void SetDataSource(db::TDataSource* source);
  db::TDataSource* DataSource() const;

  // The buttons shown, in their fixed order.
  void SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons);
  QToolButton* Button(TNavigateBtn button) const;
  // An extra button after the standard ones; its component name is `name`.
  QToolButton* AddButton(const QString& name, const QString& caption, const QString& hint,
                         std::function<void()> on_click);

  // Whether Delete asks first; the question can be replaced.
  void SetConfirmDelete(bool confirm) { confirm_delete_ = confirm; }
  std::function<bool()> on_confirm_delete;
  // Runs before a button's action; setting the flag to false stops it.
  std::function<void(TNavigateBtn, bool& proceed)> on_before_action;

  // What a click on the button does (with confirmation for Delete).
  void BtnClick(TNavigateBtn button);
  // Enables the buttons for the dataset's state and position.
  void UpdateButtons();

 private:
  class Link;
  std::unique_ptr<Link> link_;
  QHBoxLayout* layout_;
  std::map<TNavigateBtn, QToolButton*> buttons_;
  bool confirm_delete_ = true;
};

}  // namespace quarix
