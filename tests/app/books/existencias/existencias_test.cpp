// The stock window on the example company: the variations of the stored
// row, the criterion rule, the closing rule and the pages of the activities
// the company has.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTabWidget>

#include "app/books/existencias/dlg_report_existencias.h"
#include "app/books/existencias/form_existencias.h"
#include "platform/db/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/testing/widget_driver.h"
#include "support/capturas.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Keys typed into a field, one press and release each, as the keyboard
// sends them.
void Teclea(QWidget* campo, const QString& texto) {
  for (const QChar c : texto) {
    // Qt gives digit keys and the comma the value of their character, so '5' can serve as its own
    // key code. A lower case letter would not match, because Qt's letter keys carry the upper case
    // codes.
    const int tecla = c == QLatin1Char(',') ? Qt::Key_Comma : c.unicode();
    QKeyEvent pulsa(QEvent::KeyPress, tecla, Qt::NoModifier, QString(c));
    // sendEvent delivers the event before it returns, so a caller can read what a key changed
    // right after Teclea.
    QCoreApplication::sendEvent(campo, &pulsa);
    QKeyEvent suelta(QEvent::KeyRelease, tecla, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(campo, &suelta);
  }
}

// Owns the stock window of a test. A test calls Abre first, edits through the window or the
// current row of dm->Existencias, and uses Almacenado to see what has really been posted.
class Existencias : public RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so this one has to stop by
    // itself.
    if (HasFatalFailure()) return;
    // A message that no test scripted an answer for becomes a failure that quotes its caption and
    // text.
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: " << caption.toStdString() << " | " << text.toStdString();
    };
  }
  void TearDown() override {
    // The window goes before the base tears down the data it works on. Deleting a null pointer
    // does nothing, so a test that deletes the window itself must also reset the pointer.
    delete ventana;
    RaizPrueba::TearDown();
  }
  // Overwrites the pointer without deleting, so a test that opens a second window must delete the
  // first one beforehand.
  void Abre() {
    ventana = new TFormExistencias;
    ventana->resize(720, 480);
    ventana->show();
  }
  // Reads the row being edited, so it also sees values that are not posted yet.
  double Valor(const std::string& campo) { return dm->Existencias.FieldByName(campo)->AsFloat(); }
  // The stored row, read through a table of its own.
  double Almacenado(const std::string& campo) {
    TQuarixTable t;
    // Same session and database as the window's table, but a separate cursor, so edits pending in
    // the window do not show here.
    t.SetSessionName(dm->Existencias.SessionName());
    t.SetDatabaseName(dm->Existencias.DatabaseName());
    t.SetTableName("Existencias");
    t.Open();
    // The tests expect no negative amount from here, so -1 for an empty table cannot pass as a
    // stored value.
    return t.IsEmpty() ? -1 : t.FieldByName(campo)->AsFloat();
  }

  TFormExistencias* ventana = nullptr;
};

TEST_F(Existencias, TheVariationsOfEachQuarterAndAccumulatedAreStoredWithGrabar) {
  Abre();
  TQuarixTable& t = dm->Existencias;
  // Opening the window already leaves the row in edit or insert, which lets the test set fields
  // directly.
  ASSERT_TRUE(t.State() == db::dsEdit || t.State() == db::dsInsert);
  ventana->Pagina(1).criterio->SetItemIndex(0);
  t.FieldByName("Iniciales")->SetAsFloat(1000);
  t.FieldByName("A1T")->SetAsFloat(1200);
  t.FieldByName("A2T")->SetAsFloat(900);
  // A quarter left null counts as zero in both variations below.
  t.FieldByName("A3T")->Clear();
  t.FieldByName("Finales")->SetAsFloat(1100);
  // Each stock less the initial one: 1200 - 1000 = 200, 900 - 1000 = -100, 0 - 1000 = -1000, 1100
  // - 1000 = 100.
  const double var[] = {200, -100, -1000, 100};
  // Each stock less that of the quarter before: 1200 - 1000 = 200, 900 - 1200 = -300, 0 - 900 =
  // -900, 1100 - 0 = 1100.
  const double varP[] = {200, -300, -900, 1100};
  for (int q = 1; q <= 4; ++q) {
    EXPECT_DOUBLE_EQ(Valor("Var" + std::to_string(q) + "T"), var[q - 1]) << q;
    EXPECT_DOUBLE_EQ(Valor("VarP" + std::to_string(q) + "T"), varP[q - 1]) << q;
  }
  // The label arrays count from zero, so index 3 shows Var4T and index 1 below shows VarP2T.
  EXPECT_EQ(ventana->Pagina(1).acumulada[3]->text(), QStringLiteral("100,00"));
  EXPECT_EQ(ventana->Pagina(1).trimestral[1]->text(), QStringLiteral("-300,00"));
  EXPECT_TRUE(GrabToPng(ventana, prueba::RutaCaptura(QStringLiteral("existencias.png"))));
  ventana->Grabar();
  EXPECT_EQ(ventana->ModalResult(), mrOk);
  ventana->Close();
  EXPECT_EQ(t.State(), db::dsBrowse);
  EXPECT_DOUBLE_EQ(Almacenado("Finales"), 1100);
  EXPECT_EQ(t.RecordCount(), 1);
}

TEST_F(Existencias, TheAccumulatedVariationsFollowTheAmountsAsTheyAreTyped) {
  Abre();
  // Key focus needs an active window.
  ventana->activateWindow();
  TQuarixTable& t = dm->Existencias;
  const auto& p = ventana->Pagina(1);
  p.criterio->SetItemIndex(0);
  t.FieldByName("Iniciales")->SetAsFloat(1000);
  t.FieldByName("A1T")->SetAsFloat(1200);
  t.FieldByName("Finales")->SetAsFloat(1100);
  // Each key moves the variation before the amount leaves its edit.
  const struct {
    // Index into the five stock edits: 0 is the initial stock, 1 to 3 the quarters and 4 the final
    // stock.
    int edit;
    const char* tecleado;
    int trimestre;
    const char* variacion;
  } casos[] = {{1, "15", 0, "-985,00"}, {1, "1500", 0, "500,00"}, {1, "1500,5", 0, "500,50"},
               {4, "9", 3, "-991,00"},  {4, "900", 3, "-100,00"}, {0, "800", 3, "100,00"}};
  // The cases build on each other: the last one expects 900 - 800 = 100, with the 900 typed in the
  // case before.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tecleado);
    TDBEdit* e = p.existencias[c.edit];
    e->setFocus();
    // Selecting everything makes the first key replace the old amount instead of adding to it.
    e->selectAll();
    Teclea(e, QString::fromLatin1(c.tecleado));
    EXPECT_EQ(p.acumulada[c.trimestre]->text(), QString::fromLatin1(c.variacion));
  }
  // Typing "Existencias Iniciales" moves the quarters too.
  EXPECT_EQ(p.acumulada[0]->text(), QStringLiteral("700,50"));
  // The amount being typed has not reached the row yet.
  EXPECT_DOUBLE_EQ(Valor("Iniciales"), 1000);
  // Under the annual criterion only the year's variation follows.
  p.criterio->SetItemIndex(1);
  const QString antes = p.acumulada[0]->text();
  TDBEdit* fin = p.existencias[4];
  fin->setFocus();
  fin->selectAll();
  Teclea(fin, QStringLiteral("1000"));
  // The final 1000 less the initial 800 typed earlier.
  EXPECT_EQ(p.acumulada[3]->text(), QStringLiteral("200,00"));
  EXPECT_EQ(p.acumulada[0]->text(), antes);
}

TEST_F(Existencias, AnnualDisablesTheQuarterEditsAndKeepsTheirValues) {
  Abre();
  TQuarixTable& t = dm->Existencias;
  ventana->Pagina(1).criterio->SetItemIndex(0);
  t.FieldByName("A2T")->SetAsFloat(900);
  EXPECT_TRUE(ventana->Pagina(1).existencias[2]->isEnabled());
  ventana->Pagina(1).criterio->SetItemIndex(1);
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(ventana->Pagina(1).existencias[i]->isEnabled());
  EXPECT_TRUE(ventana->Pagina(1).existencias[0]->isEnabled());
  EXPECT_TRUE(ventana->Pagina(1).existencias[4]->isEnabled());
  EXPECT_TRUE(ventana->Pagina(1).acumulada[3]->isEnabled());
  // The last quarter's own variation needs the third quarter, which the annual criterion does not
  // use.
  EXPECT_FALSE(ventana->Pagina(1).trimestral[3]->isEnabled());
  ventana->Grabar();
  ventana->Close();
  EXPECT_DOUBLE_EQ(Almacenado("A2T"), 900);
  EXPECT_DOUBLE_EQ(Almacenado("Criterio"), 1);
}

TEST_F(Existencias, ClosingOtherwiseAsksAndYesLeavesTheStoredRowAsItWas) {
  Abre();
  TQuarixTable& t = dm->Existencias;
  t.FieldByName("Iniciales")->SetAsFloat(500);
  ventana->Grabar();
  ventana->Close();
  // Abre would lose the old pointer, and the row must be loaded afresh with 500 as its stored
  // value.
  delete ventana;
  ventana = nullptr;
  Abre();
  t.FieldByName("Iniciales")->SetAsFloat(777);
  const QString pregunta = QStringLiteral("¿Desea cancelar los cambios?");
  script.AnswerMessage(QStringLiteral("Atención"), pregunta, mrNo);
  ventana->Close();
  EXPECT_TRUE(ventana->isVisible());
  script.AnswerMessage(QStringLiteral("Atención"), pregunta, mrYes);
  ventana->Close();
  EXPECT_FALSE(ventana->isVisible());
  EXPECT_EQ(t.State(), db::dsBrowse);
  EXPECT_DOUBLE_EQ(Almacenado("Iniciales"), 500);
  // Both answers were used up, so the question came up on each of the two closings.
  EXPECT_TRUE(script.Pending().isEmpty());
}

TEST_F(Existencias, OnlyThePagesOfTheCompanysActivitiesAreEnabled) {
  Abre();
  // Activities count from 1 and tabs from 0, so activity n sits on tab n - 1.
  for (int n = 2; n <= 5; ++n)
    EXPECT_EQ(ventana->Paginas()->isTabEnabled(n - 1), dm->HayActividad[n]) << n;
  EXPECT_TRUE(ventana->Paginas()->isTabEnabled(0));
  EXPECT_EQ(ventana->Paginas()->tabText(2), QStringLiteral(" Actividad 3 "));
}

TEST_F(Existencias, TheListingPrintsFiveBlocksWithTheYearsVariation) {
  Abre();
  TQuarixTable& t = dm->Existencias;
  t.FieldByName("Iniciales")->SetAsFloat(1000);
  t.FieldByName("A1T")->SetAsFloat(1200);
  t.FieldByName("Finales")->SetAsFloat(1100);
  ventana->Grabar();
  ventana->Close();
  TDlgReportExistencias dlg;
  EXPECT_EQ(dlg.Caption(), QStringLiteral("Listado de Existencias"));
  dlg.resize(420, 220);
  dlg.show();
  EXPECT_TRUE(GrabToPng(&dlg, prueba::RutaCaptura(QStringLiteral("dlg_existencias.png"))));
  const std::string pdf = folder.path() + "/existencias.pdf";
  const auto paginas = ImprimeListadoPdf(pdf, [&] { dlg.Imprime(false); });
  ASSERT_EQ(paginas.size(), 1u);
  const std::string& p = paginas[0];
  for (const char* texto : {"Listado de Existencias", "INICIALES", "4 TRIMESTRE", "VARIACIÓN",
                            "ACTIVIDAD 1", "ACTIVIDAD 5", "1.000,00", "1.200,00", "1.100,00"})
    EXPECT_NE(p.find(texto), std::string::npos) << texto << "\n" << p;
  // Var4T of the first activity on the line of its stock.
  const size_t linea = p.find("1.100,00");
  ASSERT_NE(linea, std::string::npos);
  // The stock "1.100,00" itself contains "100,00", so the search skips its eight characters to
  // find the variation, 1100 - 1000 = 100.
  EXPECT_NE(p.substr(linea, p.find('\n', linea) - linea).find("100,00", 8), std::string::npos) << p;
  EXPECT_EQ(ventana->ModalResult(), mrOk);
  Ejecuta("pdftoppm -png -r 60 " + pdf + " " +
          prueba::RutaCaptura(QStringLiteral("listado_existencias")).toStdString());
}

}  // namespace
}  // namespace quarix::app
