/*
 * Turns the events of a field link into plain hooks that a control fills in, and turns exceptions
 * from dataset work into message boxes and a bool. While on_data_change runs, showing_ is true,
 * and controls test it to ignore their own change signals. Pending input travels the other way:
 * UpdateRecord asks the link to write, which calls on_update_data, and whatever that hook throws
 * ends in RunDataAction.
 */
#include "platform/ui/db/control_link.h"

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <exception>

#include "platform/db/database_error.h"
#include "platform/db/db_errors.h"
#include "platform/ui/message_box.h"

namespace quarix {

bool RunDataAction(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const db::EAbort&) {
    return false;  // the silent refusal: someone has already told the user
  } catch (const db::EConvertError& e) {
    // A typed value the field refused: the user mends it, nothing failed.
    MessageDlg(QStringLiteral("Atención"), QString::fromUtf8(e.what()), TMsgDlgType::mtWarning,
               mbOK);
    return false;
  } catch (const std::exception& e) {
    MessageDlg(QStringLiteral("Error"), QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK);
    return false;
  }
}

QString FieldText(const db::TField* field, bool display) {
  if (!field || field->IsNull()) return QString();
  return QString::fromStdString(display ? field->DisplayText() : field->Text());
}

TControlLink::TControlLink(QWidget* control) : control_(control) {
  link_.SetControl(control);
  link_.OnDataChange = [this](db::TFieldDataLink*) {
    if (!on_data_change) return;
    showing_ = true;
    try {
      on_data_change();
    } catch (...) {
      // Without this reset a failed display would leave the flag set, and the controls would go on
      // ignoring the user's input.
      showing_ = false;
      throw;
    }
    showing_ = false;
  };
  link_.OnUpdateData = [this](db::TFieldDataLink*) {
    if (on_update_data) on_update_data();
  };
  link_.OnEditingChange = [this](db::TFieldDataLink*) {
    if (on_editing_change) on_editing_change();
  };
  link_.OnActiveChange = [this](db::TFieldDataLink*) {
    if (on_active_change) on_active_change();
  };
  link_.OnFocusControl = [this](db::TFieldDataLink*) {
    // A hidden or disabled control is passed over, as it could not take the focus usefully.
    if (control_->isVisible() && control_->isEnabled()) control_->setFocus(Qt::OtherFocusReason);
  };
}

TControlLink::~TControlLink() {
  // The hooks go before the source is detached, so that detaching cannot call back into a control
  // that is being destroyed.
  link_.OnDataChange = nullptr;
  link_.OnUpdateData = nullptr;
  link_.OnEditingChange = nullptr;
  link_.OnActiveChange = nullptr;
  link_.OnFocusControl = nullptr;
  link_.SetDataSource(nullptr);
}

void TControlLink::SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }

void TControlLink::SetDataField(const QString& name) { link_.SetFieldName(name.toStdString()); }

bool TControlLink::UpdateRecord() {
  if (!link_.IsModified()) return true;
  return RunDataAction([this] { link_.UpdateRecord(); });
}

}  // namespace quarix
