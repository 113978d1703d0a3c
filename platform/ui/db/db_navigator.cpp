/*
 * Builds a row of buttons over a dataset and keeps them enabled to match its state. A click goes
 * to BtnClick, which asks on_before_action, then confirms a deletion, and then runs the dataset's
 * method inside RunDataAction. Notices from the dataset come back through Link to UpdateButtons,
 * which alone decides what is enabled. The standard buttons live in buttons_, filled once by the
 * constructor; those from AddButton are not in that map, so their state is left to the caller.
 */
#include "platform/ui/db/db_navigator.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

#include "platform/db/dataset.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/message_box.h"

namespace quarix {

// Answers each kind of notice by working out the whole row again, since a move or a change of
// state usually affects several buttons at once.
class TDBNavigator::Link : public db::TDataLink {
 public:
  explicit Link(TDBNavigator* nav) : nav_(nav) {}

 protected:
  void ActiveChanged() override { nav_->UpdateButtons(); }
  void DataSetChanged() override { nav_->UpdateButtons(); }
  void EditingChanged() override { nav_->UpdateButtons(); }
  void RecordChanged(db::TField*) override { nav_->UpdateButtons(); }

 private:
  TDBNavigator* nav_;
};

namespace {

struct ButtonText {
  TNavigateBtn button;
  const char* name;
  const char* caption;
  const char* hint;
};

// The order here is the order on screen. Each TNavigateBtn value needs an entry, because
// UpdateButtons looks its button up with operator[], which would give a null pointer for one left
// out.
const ButtonText kButtons[] = {
    {TNavigateBtn::nbFirst, "nbFirst", "|<", "Primer registro"},
    {TNavigateBtn::nbPrior, "nbPrior", "<", "Registro anterior"},
    {TNavigateBtn::nbNext, "nbNext", ">", "Registro siguiente"},
    {TNavigateBtn::nbLast, "nbLast", ">|", "Último registro"},
    {TNavigateBtn::nbInsert, "nbInsert", "+", "Insertar registro"},
    {TNavigateBtn::nbDelete, "nbDelete", "-", "Borrar registro"},
    {TNavigateBtn::nbEdit, "nbEdit", "^", "Modificar registro"},
    {TNavigateBtn::nbPost, "nbPost", "\u2713", "Grabar cambios"},
    {TNavigateBtn::nbCancel, "nbCancel", "x", "Cancelar cambios"},
    {TNavigateBtn::nbRefresh, "nbRefresh", "\u21bb", "Refrescar datos"},
};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent)
    : QWidget(parent), link_(std::make_unique<Link>(this)), layout_(new QHBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(1);
  for (const ButtonText& b : kButtons) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setText(QString::fromUtf8(b.caption));
    button->setToolTip(QString::fromUtf8(b.hint));
    // Without focus on click, the control being edited keeps the keyboard, and a click does not by
    // itself run its focusOutEvent.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumWidth(26);
    TNavigateBtn which = b.button;
    connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
    layout_->addWidget(button);
    buttons_[which] = button;
  }
  // The stretch stays the last item of the layout and holds the buttons to the left; AddButton
  // relies on that place.
  layout_->addStretch(1);
  UpdateButtons();
}

// buttons_ is destroyed before link_, so the link is detached first and no late notice reaches
// UpdateButtons once the map is gone.
TDBNavigator::~TDBNavigator() { link_->SetDataSource(nullptr); }

void TDBNavigator::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

db::TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons) {
  // Goes over the whole map, so a button not in the list is hidden even if an earlier call showed
  // it, and an empty list hides the full standard row.
  for (auto& [which, button] : buttons_) {
    bool shown = false;
    for (TNavigateBtn b : buttons) shown |= b == which;
    button->setVisible(shown);
  }
}

QToolButton* TDBNavigator::Button(TNavigateBtn button) const {
  // Searched with find, as operator[] would add an entry for an unknown button and cannot be used
  // in a const method.
  auto it = buttons_.find(button);
  return it == buttons_.end() ? nullptr : it->second;
}

QToolButton* TDBNavigator::AddButton(const QString& name, const QString& caption,
                                     const QString& hint, std::function<void()> on_click) {
  auto* button = new QToolButton(this);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolTip(hint);
  button->setFocusPolicy(Qt::NoFocus);
  if (on_click) connect(button, &QToolButton::clicked, this, std::move(on_click));
  // The last index is the stretch. With the ten standard buttons count() is 11, so the first extra
  // button goes in at 10 and the next one at 11, in the order they are added.
  layout_->insertWidget(layout_->count() - 1, button);
  return button;
}

// May also be called from code, where a disabled button does not stop it, so it checks for an open
// dataset itself.
void TDBNavigator::BtnClick(TNavigateBtn button) {
  db::TDataSet* ds = link_->DataSet();
  if (!ds || !ds->Active()) return;
  bool proceed = true;
  // The handler gets the flag by reference and runs before the delete question, so an action it
  // stops does not ask the user anything.
  if (on_before_action) on_before_action(button, proceed);
  if (!proceed) return;
  if (button == TNavigateBtn::nbDelete && confirm_delete_) {
    // A handler replaces the message box entirely; its answer is taken as it is.
    bool yes = on_confirm_delete ? on_confirm_delete()
                                 : MessageDlg(QStringLiteral("Confirmación"),
                                              QStringLiteral("¿Borrar el registro?"),
                                              TMsgDlgType::mtConfirmation, mbOKCancel) == mrOk;
    if (!yes) return;
  }
  RunDataAction([&] {
    switch (button) {
      case TNavigateBtn::nbFirst:
        ds->First();
        break;
      case TNavigateBtn::nbPrior:
        ds->Prior();
        break;
      case TNavigateBtn::nbNext:
        ds->Next();
        break;
      case TNavigateBtn::nbLast:
        ds->Last();
        break;
      case TNavigateBtn::nbInsert:
        ds->Insert();
        break;
      case TNavigateBtn::nbDelete:
        ds->Delete();
        break;
      case TNavigateBtn::nbEdit:
        ds->Edit();
        break;
      case TNavigateBtn::nbPost:
        ds->Post();
        break;
      case TNavigateBtn::nbCancel:
        ds->Cancel();
        break;
      case TNavigateBtn::nbRefresh:
        ds->Refresh();
        break;
    }
  });
  // Reached after a failed action too, when the dataset may have sent no notice of its own.
  UpdateButtons();
}

void TDBNavigator::UpdateButtons() {
  db::TDataSet* ds = link_ ? link_->DataSet() : nullptr;
  // The later tests start from active, so a null or closed dataset is not asked for its state or
  // position, and each button ends up disabled.
  bool active = ds && ds->Active() && link_->Active();
  bool editing = active && (ds->State() == db::dsEdit || ds->State() == db::dsInsert);
  bool can_modify = active && ds->CanModify();
  bool empty = !active || ds->IsEmpty();
  // For a dataset that can be modified, dsEdit turns Post and Cancel on and Edit and Refresh off;
  // back in dsBrowse the four swap. Delete needs a record as well, while Insert also works on an
  // empty dataset.
  auto set = [this](TNavigateBtn b, bool on) { buttons_[b]->setEnabled(on); };
  set(TNavigateBtn::nbFirst, active && !ds->Bof());
  set(TNavigateBtn::nbPrior, active && !ds->Bof());
  set(TNavigateBtn::nbNext, active && !ds->Eof());
  set(TNavigateBtn::nbLast, active && !ds->Eof());
  set(TNavigateBtn::nbInsert, can_modify);
  set(TNavigateBtn::nbDelete, can_modify && !empty);
  set(TNavigateBtn::nbEdit, can_modify && !editing);
  set(TNavigateBtn::nbPost, can_modify && editing);
  set(TNavigateBtn::nbCancel, can_modify && editing);
  set(TNavigateBtn::nbRefresh, active && !editing);
}

}  // namespace quarix
