/*
 * Checks the date picker, the locate dialog and the lookup combo with its search dialog over a
 * small in-memory table of clients. The dialogs are modal, so a test first registers a callback
 * with script_.AnswerDialog and then opens the dialog; the callback types and clicks inside it,
 * and the results are checked once the opening call returns. Locating moves the cursor of the
 * shared dataset, so Nombre() tells which row was found. Bound combos write the chosen key into a
 * second dataset, while an unbound one keeps it itself.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

#include "platform/db/data_source.h"
#include "platform/db/format_routines.h"
#include "platform/ui/application.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/db/locate_dialog.h"
#include "platform/ui/db/lookup_search_dialog.h"
#include "tests/support/memory_dataset.h"
#include "ui_test_fixture.h"

namespace quarix {
namespace {

using db::TMemoryDataSet;

// An impossible date is recorded as a test failure instead of throwing.
TDateTime Dia(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// The six rows are deliberately unsorted: the two names starting with BETA are not neighbours, and
// the codes starting with 4000 come last. Finding a next match therefore means passing over rows
// that do not fit.
class SearchDialogsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Saved before the fixed formats are applied, so that TearDown restores what was there
    // earlier.
    saved_ = GetFormatSettings();
    TApplication::ApplyFixedFormats();
    // Noon on 17 May 2024, the half being half a day. With the clock fixed, the expected years
    // cannot depend on the day of the run.
    now_ = Dia(2024, 5, 17) + 0.5;
    clientes_ = std::make_unique<TMemoryDataSet>();
    clientes_->SetName("Clientes");
    clientes_->FieldDefs().Add("CODIGO", db::ftString, 8);
    clientes_->FieldDefs().Add("NOMBRE", db::ftString, 40);
    clientes_->Open();
    for (auto [codigo, nombre] :
         {std::pair{"43000001", "ALFA DISTRIBUCIONES SL"},
          std::pair{"43000002", "BETA CONSULTORES SL"}, std::pair{"43000003", "CARMEN RUIZ"},
          std::pair{"43000004", "BETANIA SA"}, std::pair{"40000002", "TALLERES DELTA SL"},
          std::pair{"40000003", "ÑANDÚ TÉCNICOS SL"}}) {
      clientes_->Append();
      clientes_->FieldByName("CODIGO")->SetAsString(codigo);
      clientes_->FieldByName("NOMBRE")->SetAsString(nombre);
      clientes_->Post();
    }
    clientes_->First();
    ds_.SetDataSet(clientes_.get());
  }
  void TearDown() override {
    // The source holds a bare pointer to the dataset, so it is detached before the dataset is
    // destroyed.
    ds_.SetDataSet(nullptr);
    clientes_.reset();
    SetFormatSettings(saved_);
    UiTest::TearDown();
  }
  std::string Nombre() { return clientes_->FieldByName("NOMBRE")->AsString(); }

  TFormatSettings saved_;
  std::unique_ptr<TMemoryDataSet> clientes_;
  db::TDataSource ds_;
};

TEST_F(SearchDialogsTest, PickersReadTwoDigitYearsFrom1950To2049WhateverTheClock) {
  TDatePicker picker;
  // Text is day, month, year. Two-digit years 50 to 99 fall in the 1900s and 00 to 49 in the
  // 2000s, so 49 gives 2049 but 50 gives 1950. A single 7 means 2007, and four digits are taken as
  // they stand.
  const struct {
    const char* texto;
    int ano, mes, dia;
  } casos[] = {{"01/01/60", 1960, 1, 1},  {"31/12/49", 2049, 12, 31}, {"1/2/50", 1950, 2, 1},
               {"15/06/99", 1999, 6, 15}, {"29/02/00", 2000, 2, 29},  {"3/4/7", 2007, 4, 3},
               {"01/01/2060", 2060, 1, 1}};
  for (const auto& c : casos) {
    picker.SetText(QString::fromLatin1(c.texto));
    TDateTime d = 0;
    ASSERT_TRUE(picker.TryDate(d)) << c.texto;
    EXPECT_EQ(d, Dia(c.ano, c.mes, c.dia)) << c.texto;
  }
  // One window for every date typed: a grid cell or a field reads as the
  // picker does, and a year of three digits or of digits other than 0-9 is
  // refused by both rather than read as another year.
  TDateTime capa = 0;
  ASSERT_TRUE(db::TryStrToDate("01/01/60", capa));
  EXPECT_EQ(capa, Dia(1960, 1, 1));
  // The last entry spells 25 in full-width digits, which Unicode classes as digits although they
  // are not 0-9.
  for (const char* malo : {"1/2/025", "1/2/202", "1/2/\uFF12\uFF15"}) {
    picker.SetText(QString::fromUtf8(malo));
    TDateTime d = 0;
    EXPECT_FALSE(picker.TryDate(d)) << malo;
    EXPECT_FALSE(db::TryStrToDate(malo, d)) << malo;
  }
  // The bound picker stores what the picker reads.
  picker.SetText(QStringLiteral("31/02/60"));
  TDateTime d = 0;
  EXPECT_FALSE(picker.TryDate(d));
  EXPECT_EQ(picker.Date(), TDatePicker::kEmptyDate);
}

TEST_F(SearchDialogsTest, LocateFindsThePrefixIgnoringCaseAndThenTheNextMatch) {
  TLocateDialog dialogo;
  dialogo.SetCaption(QStringLiteral("Búsqueda de clientes"));
  dialogo.SetDataSource(&ds_);
  dialogo.SetFields({QStringLiteral("NOMBRE"), QStringLiteral("CODIGO")});
  dialogo.SetDefaultField(QStringLiteral("NOMBRE"));
  QStringList encontrados;
  // Runs later, inside Execute(). It captures by reference, so what it collects is still there
  // after the dialog has closed.
  script_.AnswerDialog(QStringLiteral("Búsqueda de clientes"), [&](TForm& f) {
    auto* valor = FindWidgetAs<QLineEdit>(&f, QStringLiteral("EditValor"));
    ASSERT_NE(valor, nullptr);
    EXPECT_EQ(FindWidgetAs<QComboBox>(&f, QStringLiteral("ComboCampo"))->currentData().toString(),
              QStringLiteral("NOMBRE"));
    TypeText(valor, QStringLiteral("beta"));
    // The first hit is row 2; the next search passes over CARMEN RUIZ and stops at row 4.
    Click(FindWidget(&f, QStringLiteral("BtnBuscar")));
    encontrados << QString::fromStdString(Nombre());
    Click(FindWidget(&f, QStringLiteral("BtnSiguiente")));
    encontrados << QString::fromStdString(Nombre());
    Click(FindWidget(&f, QStringLiteral("BtnCerrar")));
  });
  dialogo.Execute();
  EXPECT_EQ(encontrados,
            (QStringList{QStringLiteral("BETA CONSULTORES SL"), QStringLiteral("BETANIA SA")}));

  // No further match: the notice, and the row stays where it was.
  const QString aviso =
      QStringLiteral("No se ha encontrado ningún registro que comience por \"beta\".");
  script_.AnswerMessage(QStringLiteral("Atención"), aviso, mrOk);
  // The dialog object keeps its field and text after closing, so the search can go on for "beta"
  // without reopening it.
  EXPECT_FALSE(dialogo.BuscaSiguiente());
  EXPECT_EQ(Nombre(), "BETANIA SA");
  // Letters beyond ASCII fold as the stored text does.
  dialogo.Valor()->setText(QStringLiteral("ñandú"));
  EXPECT_TRUE(dialogo.BuscaPrimero());
  EXPECT_EQ(Nombre(), "ÑANDÚ TÉCNICOS SL");
  // Another field, and a value found only inside a text is no match.
  dialogo.Campo()->setCurrentIndex(1);
  dialogo.Valor()->setText(QStringLiteral("4000"));
  // The cursor stands on the last row and the hit is the one before it, so a first search must
  // start from the top of the table. The 4300 codes do not begin with 4000.
  EXPECT_TRUE(dialogo.BuscaPrimero());
  EXPECT_EQ(Nombre(), "TALLERES DELTA SL");
  dialogo.Campo()->setCurrentIndex(0);
  // Several names end in SL but none begins with it, so the notice appears and the row does not
  // move.
  dialogo.Valor()->setText(QStringLiteral("SL"));
  script_.AnswerMessage(QStringLiteral("Atención"), QString(), mrOk);
  EXPECT_FALSE(dialogo.BuscaPrimero());
  EXPECT_EQ(Nombre(), "TALLERES DELTA SL");
  EXPECT_TRUE(script_.Pending().isEmpty());
}

TEST_F(SearchDialogsTest, LookupSearchDialogTakesTheWindowsCaptionSearchesAsTypedAndAdds) {
  auto proveedores = std::make_unique<TMemoryDataSet>();
  proveedores->FieldDefs().Add("Cliente", db::ftString, 8);
  proveedores->Open();
  // Leaves a new, unposted row open, which gives the combo a record to write Cliente into.
  proveedores->Append();
  db::TDataSource ds_diario;
  ds_diario.SetDataSet(proveedores.get());

  TForm ventana(QStringLiteral("TFormPrueba"), QStringLiteral("FormPrueba"));
  auto* combo = new TDBLookupCombo(&ventana);
  combo->setObjectName(QStringLiteral("LookupProveedor"));
  combo->SetListSource(&ds_);
  combo->SetKeyField(QStringLiteral("CODIGO"));
  // NOMBRE comes first, so it is column 0 of the list and the text the combo displays, while
  // CODIGO is what gets stored.
  combo->SetListFields(QStringLiteral("NOMBRE;CODIGO"), {30, 8});
  combo->SetDataSource(&ds_diario);
  combo->SetDataField(QStringLiteral("Cliente"));
  combo->SetSearchCaption(QStringLiteral("Búsqueda de Proveedores"));
  int anadidos = 0;
  // Stands in for a form that adds a client: it posts a seventh row while the search dialog is
  // open, and the list has to show it straight away.
  combo->on_add = [&] {
    ++anadidos;
    clientes_->Append();
    clientes_->FieldByName("CODIGO")->SetAsString("40000009");
    clientes_->FieldByName("NOMBRE")->SetAsString("TALLERES OMEGA SL");
    clientes_->Post();
  };

  QString elegido;
  script_.AnswerDialog(QStringLiteral("Búsqueda de Proveedores"), [&](TForm& f) {
    auto& d = dynamic_cast<TLookupSearchDialog&>(f);
    EXPECT_EQ(f.Caption(), QStringLiteral("Búsqueda de Proveedores"));
    EXPECT_TRUE(d.BotonAnadir()->isVisible());
    EXPECT_EQ(d.Lista()->topLevelItemCount(), 6);
    // Each key typed moves the selection.
    TypeText(d.EditBusqueda(), QStringLiteral("t"));
    EXPECT_EQ(d.Lista()->currentItem()->text(0), QStringLiteral("TALLERES DELTA SL"));
    // Continues the text already typed, making "tal".
    TypeText(d.EditBusqueda(), QStringLiteral("al"));
    EXPECT_EQ(d.Lista()->currentItem()->text(0), QStringLiteral("TALLERES DELTA SL"));
    Click(d.BotonAnadir());
    EXPECT_EQ(d.Lista()->topLevelItemCount(), 7);
    // Two names now start with "tal", TALLERES DELTA and the added TALLERES OMEGA; the first one
    // is selected.
    d.Busca(QStringLiteral("tal"));
    elegido = d.Lista()->currentItem()->text(0);
    Click(FindWidget(&f, QStringLiteral("BtnAceptar")));
  });
  // Opens the search dialog in place of the drop-down list and returns after it has closed, so the
  // results can be checked directly below.
  combo->showPopup();
  EXPECT_EQ(anadidos, 1);
  EXPECT_EQ(elegido, QStringLiteral("TALLERES DELTA SL"));
  // The field receives the code of the chosen row, not the name shown.
  EXPECT_EQ(proveedores->FieldByName("Cliente")->AsString(), "40000002");
  EXPECT_EQ(combo->currentText(), QStringLiteral("TALLERES DELTA SL"));

  // Without a handler there is no "Añadir"; cancelling changes nothing.
  combo->on_add = nullptr;
  script_.AnswerDialog(QStringLiteral("Búsqueda de Proveedores"), [&](TForm& f) {
    EXPECT_FALSE(dynamic_cast<TLookupSearchDialog&>(f).BotonAnadir()->isVisible());
    // Typing moves the selection to another client, so the unchanged field proves that cancelling
    // discards it.
    TypeText(FindWidget(&f, QStringLiteral("EditBusqueda")), QStringLiteral("alfa"));
    Click(FindWidget(&f, QStringLiteral("BtnCancelar")));
  });
  EXPECT_FALSE(combo->ShowSearchDialog());
  EXPECT_EQ(proveedores->FieldByName("Cliente")->AsString(), "40000002");
  ds_diario.SetDataSet(nullptr);
}

TEST_F(SearchDialogsTest, AnUnboundLookupKeepsTheRowPickedForARange) {
  TForm ventana(QStringLiteral("TFormPrueba"), QStringLiteral("FormPrueba"));
  auto* combo = new TDBLookupCombo(&ventana);
  combo->SetListSource(&ds_);
  // Key and displayed field are the same here, so KeyValue() returns the name itself. No data
  // source is set: the combo must stay enabled and hold the value on its own.
  combo->SetKeyField(QStringLiteral("NOMBRE"));
  combo->SetListFields(QStringLiteral("NOMBRE"));
  combo->SetKeyValue(QStringLiteral("CARMEN RUIZ"));
  EXPECT_TRUE(combo->isEnabled());
  EXPECT_EQ(combo->currentText(), QStringLiteral("CARMEN RUIZ"));
  combo->SetSearchCaption(QStringLiteral("Búsqueda de Clientes"));
  script_.AnswerDialog(QStringLiteral("Búsqueda de Clientes"), [&](TForm& f) {
    // "bet" fits two names and the first in the table, BETA CONSULTORES SL, is taken.
    TypeText(FindWidget(&f, QStringLiteral("EditBusqueda")), QStringLiteral("bet"));
    Click(FindWidget(&f, QStringLiteral("BtnAceptar")));
  });
  EXPECT_TRUE(combo->ShowSearchDialog());
  EXPECT_EQ(combo->KeyValue(), QStringLiteral("BETA CONSULTORES SL"));
  // Rebuilding the list must not lose the choice, as there is no bound field to read it back from.
  combo->RefreshList();
  EXPECT_EQ(combo->KeyValue(), QStringLiteral("BETA CONSULTORES SL"));
}

}  // namespace
}  // namespace quarix
