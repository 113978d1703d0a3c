/*
 * Combines a line edit and a drop-down calendar into one date input whose only state is the text,
 * parsed again at each read. Typing and picking both end in DateEdited, while SetDate and SetText
 * change the text silently. The data-aware picker listens to that signal to start editing and mark
 * pending input, and writes the field when the inner edit loses the focus. A text that is no date
 * is reported by an exception from the update hook, which the link turns into a message.
 */
#include "platform/ui/db/date_edit.h"

#include <QCalendarWidget>
#include <QDate>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>
#include <cmath>

#include "platform/db/db_errors.h"
#include "platform/db/format_routines.h"
#include "platform/ui/keyboard.h"

namespace quarix {

TDatePicker::TDatePicker(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("Texto"));
  button_ = new QToolButton(this);
  button_->setArrowType(Qt::DownArrow);
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setToolTip(QStringLiteral("Calendario"));
  layout->addWidget(edit_, 1);
  layout->addWidget(button_);
  setFocusProxy(edit_);
  SetKeyRole(this, TKeyRole::krEdit);
  SetKeyRole(edit_, TKeyRole::krEdit);
  connect(button_, &QToolButton::clicked, this, &TDatePicker::DropDown);
  connect(edit_, &QLineEdit::textEdited, this, &TDatePicker::DateEdited);
}

bool TDatePicker::TryDate(TDateTime& date) const {
  QString text = edit_->text().trimmed();
  if (text.isEmpty()) {
    // Empty text counts as a good reading, so the answer is true with kEmptyDate; only unreadable
    // text answers false.
    date = kEmptyDate;
    return true;
  }
  TDateTime value = 0;
  // The one date reader of the program: the same years as a grid cell.
  if (!db::TryStrToDate(text.toStdString(), value)) return false;
  // The whole part is the day and the fraction the time: 45000.75 becomes 45000.
  date = std::floor(value);
  return true;
}

TDateTime TDatePicker::Date() const {
  TDateTime d = kEmptyDate;
  return TryDate(d) ? d : kEmptyDate;
}

bool TDatePicker::IsEmpty() const { return edit_->text().trimmed().isEmpty(); }

void TDatePicker::SetDate(TDateTime date) {
  // The finite test catches NaN, for which date < 0 is false.
  if (date < 0 || !std::isfinite(date))
    edit_->clear();
  else
    edit_->setText(
        QString::fromStdString(db::FormatDateTime(GetFormatSettings().short_date_format, date)));
}

QString TDatePicker::Text() const { return edit_->text(); }

void TDatePicker::SetText(const QString& text) { edit_->setText(text); }

void TDatePicker::DropDown() {
  // The menu lives on the stack and exec blocks until it closes; the calendar and the action
  // belong to it and go with it.
  QMenu popup(this);
  auto* calendar = new QCalendarWidget(&popup);
  calendar->setObjectName(QStringLiteral("Calendario"));
  calendar->setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
  calendar->setFirstDayOfWeek(Qt::Monday);
  TDateTime current = Date();
  int y = 0, m = 0, d = 0;
  // With an empty or unreadable text nothing is selected here, and the calendar opens on its own
  // default day.
  if (current >= 0 && TryDecodeDate(current, y, m, d)) calendar->setSelectedDate(QDate(y, m, d));
  auto* action = new QWidgetAction(&popup);
  action->setDefaultWidget(calendar);
  popup.addAction(action);
  connect(calendar, &QCalendarWidget::clicked, &popup, [&](QDate picked) {
    TDateTime value = 0;
    if (TryEncodeDate(picked.year(), picked.month(), picked.day(), value)) {
      SetDate(value);
      // SetDate raises no signal, so a picked day has to be announced here to reach the field like
      // a typed one.
      emit DateEdited();
    }
    popup.close();
  });
  popup.exec(mapToGlobal(QPoint(0, height())));
}

TDBDateEdit::TDBDateEdit(QWidget* parent) : TDatePicker(parent), link_(this) {
  link_.on_data_change = [this] { ShowField(); };
  link_.on_active_change = [this] { ShowField(); };
  link_.on_update_data = [this] {
    db::TField* f = link_.Field();
    if (!f) return;
    TDateTime date = kEmptyDate;
    // Thrown rather than shown here: UpdateRecord runs this hook inside RunDataAction, which shows
    // the text as a warning and answers false.
    if (!TryDate(date))
      throw db::EConvertError("'" + Text().toStdString() + "' no es una fecha válida");
    if (date < 0)
      f->Clear();
    else
      f->SetAsDateTime(date);
  };
  connect(this, &TDatePicker::DateEdited, this, [this] {
    if (link_.Showing()) return;
    // Saved first, because Edit() below puts the field's date back into the picker.
    QString typed = Text();
    if (!link_.Editing()) {
      if (!link_.CanModify() || !link_.Edit()) {
        // Typing that cannot start an edit is undone by showing the field again.
        link_.Reset();
        return;
      }
      SetText(typed);  // starting the edit showed the stored date again
    }
    link_.Modified();
  });
  // The inner line edit holds the focus, not the picker, so its loss can only be seen through a
  // filter.
  Edit()->installEventFilter(this);
}

void TDBDateEdit::ShowField() {
  db::TField* f = link_.Field();
  SetDate(f && !f->IsNull() ? f->AsDateTime() : kEmptyDate);
  Edit()->setReadOnly(!link_.CanModify());
  DropButton()->setEnabled(link_.CanModify());
}

bool TDBDateEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit() && event->type() == QEvent::FocusOut && link_.IsModified()) {
    if (!link_.UpdateRecord()) {
      // Queued so that the focus returns after the current focus change has finished; the edit is
      // the context object, so the call is dropped if it is destroyed first.
      QMetaObject::invokeMethod(
          Edit(), [e = Edit()] { e->setFocus(); }, Qt::QueuedConnection);
    }
  }
  // The event is passed on even after a refusal, since the line edit needs its own focus-out
  // handling.
  return TDatePicker::eventFilter(watched, event);
}

}  // namespace quarix
