// The base of every window: it carries the system's class name (TFormDiario)
// and its component name as objectName, and behaves as the windows expect:
// a modal result that ends a modal run, a close query, a close action that
// may free the window, and a help context for F1.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "platform/ui/modal_result.h"

class QAbstractButton;
class QBoxLayout;
class QPushButton;
class QMdiSubWindow;

namespace quarix {

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm : public QWidget {
  Q_OBJECT

 public:
  TForm(const QString& class_name, const QString& name, QWidget* parent = nullptr);
  ~TForm() override;

  const QString& ClassName() const { return class_name_; }
  QString Name() const { return objectName(); }
  QString Caption() const { return windowTitle(); }
  void SetCaption(const QString& caption) { setWindowTitle(caption); }

  // Setting a result other than mrNone while the form runs modally closes it
  // (through the close query); pressing a button with a modal result does so.
  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult result);
  bool IsModal() const { return modal_; }

  // Runs the form modally through the modal-dialog seam and answers its
  // modal result (mrCancel when it was closed another way).
  TModalResult ShowModal();

  // Closes the form, or the MDI sub-window that holds it. Answers false when
  // the close query refused.
  bool Close();

  // What closing does; MDI children that are opened once per name free
  // themselves, so that a second request creates them again.
  TCloseAction CloseAction() const { return close_action_; }
  void SetCloseAction(TCloseAction action) { close_action_ = action; }
  void SetFreeOnClose(bool free) {
    close_action_ = free ? TCloseAction::caFree : TCloseAction::caHide;
  }

  int HelpContext() const { return help_context_; }
  void SetHelpContext(int context) { help_context_ = context; }

  // True once a close has decided to free the form (it goes at the next
  // turn of the event loop unless someone deletes it first).
  bool IsFreed() const { return closing_; }

  // The MDI sub-window holding this form, or null.
  QMdiSubWindow* SubWindow() const;

  // Hooks of the windows written on this base.
  std::function<bool()> on_close_query;         // false keeps the form open
  std::function<void(TCloseAction&)> on_close;  // may change the action
  std::function<void()> on_show;

  // Makes the form a dialog of the window that opens it (or of the main
  // window) and centres it over that window; every modal run calls it.
  void AttachToOwner();

  // Used by the modal loop of the seam.
  void BeginModal();
  void EndModal();

 signals:
  void ModalResultSet(int result);
  void Closed();

 protected:
  virtual bool CloseQuery();
  virtual void FormClose(TCloseAction& action);
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QString class_name_;
  TModalResult modal_result_ = mrNone;
  TCloseAction close_action_ = TCloseAction::caHide;
  int help_context_ = 0;
  bool modal_ = false;
  bool closing_ = false;
};

// Ties a button to a modal result: pressing it sets the form's result.
void SetButtonModalResult(QAbstractButton* button, TForm* form, TModalResult result);

// Adds to `layout` a right-aligned row of a button named `name` and
// "&Cancelar" (BtnCancelar, which cancels the form); returns the first.
QPushButton* AddButtonRowWithCancel(QBoxLayout* layout, TForm* form, const QString& caption,
                                    const QString& name);

// The form a widget belongs to (the nearest TForm above it), or null.
// Brings up the tab pages that hold the control and gives it the focus, so
// that a message about a field leaves the user on that field.
void FocusControlOnItsPage(QWidget* control);

TForm* ParentForm(QWidget* widget);

}  // namespace quarix
