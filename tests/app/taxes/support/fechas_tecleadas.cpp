/*
 * Drives a date picker through simulated key events and reads back the date it made of them. The
 * table run puts the picker on one start date before each case, focuses its editor, sends the keys
 * and compares the resulting date as dd/mm/yyyy text. Mismatches are gathered into one string, so
 * a failing case doesn't stop the later ones.
 */
#include "app/taxes/support/fechas_tecleadas.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest/QTest>
#include <functional>

#include "platform/db/date_time.h"
#include "platform/ui/db/date_edit.h"

namespace quarix::app::prueba {

namespace {

void Teclas(QLineEdit* e, Qt::Key tecla, int veces, Qt::KeyboardModifiers mod = Qt::NoModifier) {
  for (int i = 0; i < veces; ++i) QTest::keyClick(e, tecla, mod);
}

// The pending events are processed here so that the focus change is handled before the first key.
// Each key sequence then sets its own cursor or selection, so none relies on what gaining focus
// leaves selected.
void Enfoca(TDatePicker* fecha) {
  QWidget* ventana = fecha->window();
  ventana->show();
  QApplication::setActiveWindow(ventana);
  fecha->Edit()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
}

// A negative or undecodable date gives a text that equals no expected date, so such a case is
// reported as a mismatch.
std::string Texto(TDateTime d) {
  int a = 0, m = 0, dia = 0;
  if (d < 0 || !TryDecodeDate(d, a, m, dia)) return "<no date>";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", dia, m, a);
  return buf;
}

}  // namespace

void TecleaFecha(TDatePicker* fecha, const char* texto) {
  Enfoca(fecha);
  QLineEdit* e = fecha->Edit();
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(e, QString::fromUtf8(texto));
}

std::string CompruebaFechasTecleadas(TDatePicker* fecha) {
  struct Caso {
    const char* nombre;
    std::function<void(QLineEdit*)> teclas;
    const char* esperada;
  };
  const Caso casos[] = {
      {"whole date over the selection",
       [](QLineEdit* e) {
         QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(e, QStringLiteral("15/04/2025"));
       },
       "15/04/2025"},
      {"two-digit year",
       [](QLineEdit* e) {
         QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(e, QStringLiteral("15/04/25"));
       },
       "15/04/2025"},
      {"one-digit day and month",
       [](QLineEdit* e) {
         QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(e, QStringLiteral("5/4/2025"));
       },
       "05/04/2025"},
      {"day over the selected day",
       [](QLineEdit* e) {
         QTest::keyClick(e, Qt::Key_Home);
         Teclas(e, Qt::Key_Right, 2, Qt::ShiftModifier);
         QTest::keyClicks(e, QStringLiteral("15"));
       },
       "15/03/2025"},
      {"month over the selected month",
       [](QLineEdit* e) {
         QTest::keyClick(e, Qt::Key_Home);
         // Three steps from the start pass "31/" and stop before "03"; the two shifted steps then
         // select the month. January also has 31 days, so the day stays valid.
         Teclas(e, Qt::Key_Right, 3);
         Teclas(e, Qt::Key_Right, 2, Qt::ShiftModifier);
         QTest::keyClicks(e, QStringLiteral("01"));
       },
       "31/01/2025"},
      {"year over the selected year",
       [](QLineEdit* e) {
         QTest::keyClick(e, Qt::Key_End);
         // Selects just the last two digits, "25", so typing 26 turns 2025 into 2026.
         Teclas(e, Qt::Key_Left, 2, Qt::ShiftModifier);
         QTest::keyClicks(e, QStringLiteral("26"));
       },
       "31/03/2026"},
  };
  TDateTime inicio = 0;
  TryEncodeDate(2025, 3, 31, inicio);
  std::string fallos;
  for (const Caso& c : casos) {
    fecha->SetDate(inicio);
    Enfoca(fecha);
    c.teclas(fecha->Edit());
    const std::string leida = Texto(fecha->Date());
    if (leida != c.esperada)
      fallos += std::string(c.nombre) + ": typed " + c.esperada + ", read " + leida + " (text \"" +
                fecha->Text().toStdString() + "\")\n";
  }
  return fallos;
}

}  // namespace quarix::app::prueba
