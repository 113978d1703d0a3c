#include "platform/ui/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "platform/db/format_routines.h"
#include "platform/db/format_settings.h"
#include "platform/db/variant.h"
#include "platform/ui/db/login_dialogs.h"
#include "platform/ui/form.h"
#include "platform/ui/mdi.h"
#include "platform/ui/system_services.h"

namespace quarix {

namespace {

QPointer<TForm>& Main() {
  static QPointer<TForm> form;
  return form;
}

QString& Help() {
  static QString file;
  return file;
}

int g_hourglass = 0;

}  // namespace

void TApplication::ApplyFixedFormats() {
  TFormatSettings s = GetFormatSettings();
  s.decimal_separator = ',';
  s.thousand_separator = '.';
  s.date_separator = '/';
  s.short_date_format = "dd/mm/yy";
  // One window for two-digit years wherever a date is typed: pickers, grid
  // cells and every field.
  s.two_digit_year_start = 1950;
  SetFormatSettings(s);
  // Qt's own widgets (calendars, spin boxes, date edits) format with the
  // default locale, which otherwise follows the machine's: under LANG=C a
  // calendar would name the days in English. Qt carries its own locale
  // data, so Spanish needs nothing installed on the system.
  QLocale spanish(QLocale::Spanish, QLocale::Spain);
  spanish.setNumberOptions(QLocale::DefaultNumberOptions);
  QLocale::setDefault(spanish);
}

void TApplication::Initialize() {
  ApplyFixedFormats();
  // Two-digit years and "today" of the data layer follow the program's
  // clock, which tests fix.
  db::SetNowFunction([] { return Now(); });
  // NULL field values read as generic values are empty text, 0 or false.
  db::SetNullStrictConvert(false);
  // The data layer asks for table passwords and remote logins through these.
  InstallDataDialogs();
  // Qt's own texts (context menus of edits, its standard dialogs) in
  // Spanish too, when the translations are installed.
  static QTranslator* qt_texts = nullptr;
  if (!qt_texts && QCoreApplication::instance()) {
    auto* t = new QTranslator(QCoreApplication::instance());
    if (t->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(t))
      qt_texts = t;
    else
      delete t;
  }
}

TForm* TApplication::MainForm() { return Main(); }

void TApplication::SetMainForm(TForm* form) { Main() = form; }

TForm* TApplication::ActiveForm() {
  QWidget* active = QApplication::activeWindow();
  if (!active) active = Main();
  if (auto* parent = qobject_cast<TMdiParentForm*>(active)) {
    if (TForm* child = parent->ActiveMdiChild()) return child;
    return parent;
  }
  return qobject_cast<TForm*>(active);
}

QString TApplication::HelpFile() { return Help(); }

void TApplication::SetHelpFile(const QString& file) { Help() = file; }

void TApplication::ProcessMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

THourglass::THourglass() {
  if (g_hourglass++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

THourglass::~THourglass() {
  if (--g_hourglass == 0) QApplication::restoreOverrideCursor();
}

int THourglass::Depth() { return g_hourglass; }

}  // namespace quarix
