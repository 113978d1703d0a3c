/*
 * Tests the controls that show and edit dataset fields, driving them with keys and clicks as a
 * user would. Input goes from the control into the field of the current record, and posting
 * through the navigator or the dataset stores it; the tests then read the field, the control or
 * the grid. Message boxes and dialogs are answered by a script that must be set up before the
 * action that opens them. The first fixture builds a whole form over three records, the second a
 * single record with memo, number, picture and rich text.
 */
#include <QBuffer>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "platform/db/data_source.h"
#include "platform/db/format_routines.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/calculator_panel.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/db/db_memo.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/db/db_spin_image.h"
#include "platform/ui/db/filter_dialog.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/rtf.h"
#include "platform/ui/system_services.h"
#include "tests/support/memory_dataset.h"
#include "ui_test_fixture.h"

namespace quarix {
namespace {

using db::TMemoryDataSet;

// A book window over an in-memory "Diario" with one control of each kind,
// and a "Clientes" list for the lookup combo.
class DataControlsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Saved before the fixed formats replace them, so that TearDown can put back the settings the
    // process had.
    saved_settings_ = GetFormatSettings();
    TApplication::ApplyFixedFormats();
    // Changes how keys move the focus between controls for the whole application, so TearDown must
    // undo it.
    TAppKeyboard::Install();

    clientes_ = std::make_unique<TMemoryDataSet>();
    clientes_->SetName("Clientes");
    clientes_->FieldDefs().Add("CODIGO", db::ftString, 8);
    clientes_->FieldDefs().Add("NOMBRE", db::ftString, 35);
    clientes_->Open();
    for (auto [code, name] :
         {std::pair{"43000001", "Peluquería Ibáñez"}, std::pair{"43000002", "Asesoría Llull"}}) {
      clientes_->Append();
      clientes_->FieldByName("CODIGO")->SetAsString(code);
      clientes_->FieldByName("NOMBRE")->SetAsString(name);
      clientes_->Post();
    }
    clientes_->First();
    ds_clientes_.SetDataSet(clientes_.get());

    diario_ = std::make_unique<TMemoryDataSet>();
    diario_->SetName("Diario");
    diario_->FieldDefs().Add("Codigo", db::ftInteger);
    diario_->FieldDefs().Add("Nombre", db::ftString, 40);
    diario_->FieldDefs().Add("Cuenta", db::ftString, 23);
    diario_->FieldDefs().Add("Fecha", db::ftDate);
    diario_->FieldDefs().Add("Importe", db::ftFloat);
    diario_->FieldDefs().Add("Pagado", db::ftBoolean);
    diario_->FieldDefs().Add("Tipo", db::ftString, 1);
    diario_->FieldDefs().Add("Cliente", db::ftString, 8);
    diario_->Open();
    const char* names[] = {"Alquiler", "Luz", "Teléfono"};
    // Amounts are multiples of 1234.5 (1234.5, 2469 and 3703.5) and dates run on consecutive days,
    // so each row is recognisable. Cuenta and Cliente are left unset, for the tests that begin
    // from an empty value.
    for (int i = 0; i < 3; ++i) {
      diario_->Append();
      diario_->FieldByName("Codigo")->SetAsInteger(i + 1);
      diario_->FieldByName("Nombre")->SetAsString(names[i]);
      diario_->FieldByName("Fecha")->SetAsDateTime(39879 + i);  // from 7 March 2009
      diario_->FieldByName("Importe")->SetAsFloat(1234.5 * (i + 1));
      diario_->FieldByName("Pagado")->SetAsBoolean(false);
      diario_->FieldByName("Tipo")->SetAsString("I");
      diario_->Post();
    }
    // The appends end on the third row; the tests expect to start on "Alquiler".
    diario_->First();
    ds_diario_.SetDataSet(diario_.get());

    // The layout makes the form the parent of the controls added below, so deleting the form
    // deletes them too.
    form_ = new TForm("TFormPrueba", "FormPrueba");
    form_->resize(700, 600);
    auto* layout = new QVBoxLayout(form_);
    // The order of these calls is also the order in which the keyboard test expects the focus to
    // travel: name, account, date, amount and so on, with the grid after the lookup combo.
    auto add = [&](QWidget* w, const QString& name) {
      w->setObjectName(name);
      layout->addWidget(w);
    };
    nombre_ = new TDBEdit;
    nombre_->SetDataSource(&ds_diario_);
    nombre_->SetDataField("Nombre");
    add(nombre_, "EditNombre");
    cuenta_ = new TDBEdit;
    cuenta_->SetCharCase(TEditCharCase::ecUpperCase);
    cuenta_->SetEditMask("####-####-##-##########");
    // The dashes are part of the mask, and the account test expects them in the stored text too,
    // so the field needs 23 characters: 20 digits and 3 dashes.
    cuenta_->SetDataSource(&ds_diario_);
    cuenta_->SetDataField("Cuenta");
    add(cuenta_, "EditCuenta");
    fecha_ = new TDBDateEdit;
    fecha_->SetDataSource(&ds_diario_);
    fecha_->SetDataField("Fecha");
    add(fecha_, "DateFecha");
    importe_ = new TDBCalcEdit;
    importe_->SetDisplayFormat(",0.00;-,0.00");
    importe_->SetDataSource(&ds_diario_);
    importe_->SetDataField("Importe");
    add(importe_, "CalcImporte");
    pagado_ = new TDBCheckBox;
    pagado_->setText("Pagado");
    pagado_->SetDataSource(&ds_diario_);
    pagado_->SetDataField("Pagado");
    add(pagado_, "CheckPagado");
    tipo_ = new TDBRadioGroup;
    tipo_->setObjectName("RadioTipo");
    tipo_->SetItems({"Ingreso", "Gasto"});
    tipo_->SetValues({"I", "G"});
    tipo_->SetDataSource(&ds_diario_);
    tipo_->SetDataField("Tipo");
    add(tipo_, "RadioTipo");
    cliente_ = new TDBLookupCombo;
    // The combo has two sources: this one supplies the list to choose from, and the data source
    // below holds the record that receives the chosen key.
    cliente_->SetListSource(&ds_clientes_);
    cliente_->SetKeyField("CODIGO");
    cliente_->SetListFields("NOMBRE;CODIGO", {35, 8});
    cliente_->SetDataSource(&ds_diario_);
    cliente_->SetDataField("Cliente");
    add(cliente_, "LookupCliente");
    grid_ = new TDBGrid;
    // Each column gives its field, its width in characters, its title and whether it is read-only.
    // An empty title is filled in from the field.
    grid_->SetColumns({{"Codigo", 6, "Código", true},
                       {"Nombre", 30, "", false},
                       {"Importe", 12, "Importe", false}});
    grid_->SetDataSource(&ds_diario_);
    add(grid_, "Grid");
    nav_ = new TDBNavigator;
    nav_->SetDataSource(&ds_diario_);
    nav_->AddButton("BtnImprimir", "Imprimir", "Imprimir", nullptr);
    nav_->AddButton("BtnCerrar", "Cerrar", "Cerrar", [this] { form_->Close(); });
    add(nav_, "Navigator");
    form_->show();
    // Sets a known starting point for the keys the tests send.
    FocusWidget(nombre_);
  }

  void TearDown() override {
    // The form goes first, because its controls are still bound to the datasets released after it.
    delete form_;
    diario_.reset();
    clientes_.reset();
    TAppKeyboard::Uninstall();
    SetFormatSettings(saved_settings_);
    UiTest::TearDown();
  }

  // Looks the field up in the current record, so the same call gives another value once the
  // dataset moves.
  db::TField* F(const char* name) { return diario_->FieldByName(name); }
  // Presses the real navigator button, which takes the focus path and the enabled state of a
  // user's click with it.
  void Nav(TNavigateBtn b) { Click(nav_->Button(b)); }

  TFormatSettings saved_settings_;
  std::unique_ptr<TMemoryDataSet> clientes_;
  std::unique_ptr<TMemoryDataSet> diario_;
  // The sources are members, so they outlive both the controls and the datasets that TearDown
  // releases.
  db::TDataSource ds_clientes_;
  db::TDataSource ds_diario_;
  TForm* form_ = nullptr;
  TDBEdit* nombre_ = nullptr;
  TDBEdit* cuenta_ = nullptr;
  TDBDateEdit* fecha_ = nullptr;
  TDBCalcEdit* importe_ = nullptr;
  TDBCheckBox* pagado_ = nullptr;
  TDBRadioGroup* tipo_ = nullptr;
  TDBLookupCombo* cliente_ = nullptr;
  TDBGrid* grid_ = nullptr;
  TDBNavigator* nav_ = nullptr;
};

TEST_F(DataControlsTest, ControlsShowTheCurrentRecord) {
  EXPECT_EQ(nombre_->text(), "Alquiler");
  EXPECT_EQ(fecha_->Text(), "07/03/09");
  EXPECT_EQ(importe_->text(), "1.234,50");
  EXPECT_FALSE(pagado_->isChecked());
  EXPECT_EQ(tipo_->ItemIndex(), 0);
  // The record has no client yet, so nothing is selected, though the list is already filled with
  // its two rows.
  EXPECT_EQ(cliente_->currentIndex(), -1);
  EXPECT_EQ(cliente_->ListRowCount(), 2);
  Nav(TNavigateBtn::nbNext);
  EXPECT_EQ(nombre_->text(), "Luz");
  EXPECT_EQ(importe_->text(), "2.469,00");
  EXPECT_EQ(fecha_->Text(), "08/03/09");
}

TEST_F(DataControlsTest, MaskedAccountIsStoredWithItsDashes) {
  TypeText(cuenta_, "1234-5678-90-1234567890");
  // Typing alone has put the dataset into edit mode; the test never calls Edit.
  EXPECT_EQ(diario_->State(), db::dsEdit);
  Nav(TNavigateBtn::nbPost);
  EXPECT_EQ(diario_->State(), db::dsBrowse);
  EXPECT_EQ(F("Cuenta")->AsString(), "1234-5678-90-1234567890");
  EXPECT_EQ(cuenta_->displayText(), "1234-5678-90-1234567890");
}

TEST_F(DataControlsTest, ClearingTheDateStoresNull) {
  // The date control is a compound widget, so the keys must go to the line edit inside it.
  FocusWidget(fecha_->Edit());
  fecha_->Edit()->selectAll();
  PressKey(Qt::Key_Delete);
  EXPECT_TRUE(fecha_->IsEmpty());
  // A negative date stands for "no date"; zero wouldn't do, as it is a valid day in a count of
  // days.
  EXPECT_LT(fecha_->Date(), 0);
  Nav(TNavigateBtn::nbPost);
  EXPECT_TRUE(F("Fecha")->IsNull());
  // A typed date goes in as the date it reads under the fixed formats.
  TypeText(fecha_->Edit(), "31/12/10");
  Nav(TNavigateBtn::nbPost);
  // Formatted with four digits to show the century chosen for the typed "10".
  EXPECT_EQ(QString::fromStdString(db::FormatDateTime("dd/mm/yyyy", F("Fecha")->AsDateTime())),
            "31/12/2010");
}

// An amount typed as users type it, left with Tab, and what reaches the
// field: the keypad's point is a decimal separator as the comma is; a text
// that could mean two numbers is refused with its message and stores nothing.
TEST_F(DataControlsTest, AmountsAreReadAsTypedWithEitherDecimalSeparator) {
  struct TCaso {
    const char* tecleado;
    // A case without a value also expects the message below, the focus still in the edit and the
    // typed text untouched.
    std::optional<double> guardado;  // nothing: refused, the field kept
    const char* mensaje = "";
  };
  // The cases pin down how separators are read. With two kinds, the last one marks the decimals:
  // 1.234,56 is 1234.56. Several points in groups of three are thousands: 1.234.567. A single
  // point before three digits, as in 1.234, could be either and is refused. With a leading zero it
  // can only be decimals, so 0,500 is read as 0.5 but 0.125 is refused for its third decimal.
  const TCaso casos[] = {
      {"950.50", 950.5},
      {"950,50", 950.5},
      {"1.234,56", 1234.56},
      {"1234.5", 1234.5},
      {"0.5", 0.5},
      {".5", 0.5},
      {"-12.5", -12.5},
      {"1.234.567", 1234567},
      {"0,500", 0.5},
      {"99999999999,99", 99999999999.99},
      {"0.125", std::nullopt, "El importe \"0.125\" lleva más de 2 decimales."},
      {"0,005", std::nullopt, "El importe \"0,005\" lleva más de 2 decimales."},
      {"1e3", std::nullopt,
       "\"1e3\" no es un importe válido: escriba todas sus cifras, sin exponente."},
      {"922337203685477", std::nullopt,
       "El importe \"922337203685477\" supera el mayor que admite el programa, "
       "999.999.999.999,99."},
      {"1.2.3", std::nullopt,
       "\"1.2.3\" no es un importe válido: escriba los decimales tras una coma o un punto, "
       "por ejemplo 1234,56."},
      {"1.23,4", std::nullopt,
       "\"1.23,4\" no es un importe válido: escriba los decimales tras una coma o un punto, "
       "por ejemplo 1234,56."},
      {"1.234", std::nullopt,
       "El importe \"1.234\" es ambiguo: escriba 1234 si son unidades o 1,234 si lleva "
       "decimales."},
  };
  // The calculator edit and a plain data edit over the same amount read alike.
  auto* plano = new TDBEdit(form_);
  plano->setObjectName("EditImporte");
  plano->SetDataSource(&ds_diario_);
  plano->SetDataField("Importe");
  form_->layout()->addWidget(plano);
  plano->show();
  // Two different classes run the same cases, so the reading of amounts can't drift apart between
  // them.
  for (QLineEdit* edit : std::initializer_list<QLineEdit*>{importe_, plano}) {
    for (const TCaso& c : casos) {
      SCOPED_TRACE(edit->objectName().toStdString() + " <- " + c.tecleado);
      const double antes = F("Importe")->AsFloat();
      FocusWidget(edit);
      // With the whole text selected, the first key replaces the old amount instead of adding to
      // it.
      edit->selectAll();
      QTest::keyClicks(edit, QString::fromUtf8(c.tecleado));
      // The answer is queued before Tab, because leaving the edit is what opens the message, and
      // the key call doesn't return until it is closed.
      if (!c.guardado)
        script_.AnswerMessage("Atención", QString::fromUtf8(c.mensaje), TModalResult::mrOk);
      QTest::keyClick(edit, Qt::Key_Tab);
      // An answer still waiting would mean that the expected message never appeared.
      EXPECT_TRUE(script_.Pending().isEmpty());
      if (c.guardado) {
        EXPECT_DOUBLE_EQ(F("Importe")->AsFloat(), *c.guardado);
        // An accepted amount lets the focus go on to the next control.
        EXPECT_NE(QApplication::focusWidget(), edit);
      } else {
        EXPECT_DOUBLE_EQ(F("Importe")->AsFloat(), antes);
        EXPECT_EQ(QApplication::focusWidget(), edit) << "the focus stays to mend the text";
        // The refused text stays as typed, so the user can correct it and not start again.
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.tecleado));
      }
      // Drops the edit, so each case starts from the stored amount and not from the one before it.
      diario_->Cancel();
    }
    // The numeric keypad's decimal key.
    FocusWidget(edit);
    edit->selectAll();
    QTest::keyClicks(edit, "302");
    // The keypad key sends a point, and the amount must still come out as 302.5.
    QTest::keyClick(edit, Qt::Key_Period, Qt::KeypadModifier);
    QTest::keyClicks(edit, "5", Qt::KeypadModifier);
    QTest::keyClick(edit, Qt::Key_Tab);
    Nav(TNavigateBtn::nbPost);
    EXPECT_DOUBLE_EQ(F("Importe")->AsFloat(), 302.5);
    // The calculator edit has a display format with two decimals; the plain edit shows the number
    // without padding.
    EXPECT_EQ(edit->text(), edit == importe_ ? "302,50" : "302,5");
  }
}

// A plain calculator edit (the settings' percentages) after a refusal:
// the value retyped as it was shown is read as typed, every key of it.
TEST_F(DataControlsTest, AValueRetypedAfterARefusalIsReadWhole) {
  // This edit has no data source, so its own Value() is what is checked here, with no field behind
  // it.
  auto* edit = new TCalcEdit(form_);
  edit->SetDisplayFormat(QStringLiteral("0.00"));
  form_->layout()->addWidget(edit);
  edit->show();
  edit->SetValue(20);
  FocusWidget(edit);
  edit->selectAll();
  QTest::keyClicks(edit, "1.234");
  // Queued after the typing but before Tab, the key that makes the edit check its text.
  script_.AnswerMessage("Atención",
                        "El importe \"1.234\" es ambiguo: escriba 1234 si son unidades o 1,234 si "
                        "lleva decimales.",
                        TModalResult::mrOk);
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_TRUE(script_.Pending().isEmpty());
  ASSERT_EQ(QApplication::focusWidget(), edit);
  // Neither the old 20 nor a guess at 1.234 may come back: a caller must be able to tell that
  // there is no valid value.
  EXPECT_EQ(edit->Value(), std::nullopt) << "nothing is read from a refused text";
  edit->selectAll();
  QTest::keyClicks(edit, "20");
  // Read before Tab, so both typed keys must count at once; a lost first key would give 0 and a
  // lost second one 2.
  EXPECT_EQ(edit->Value(), 20.0);
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_EQ(edit->Value(), 20.0);
  // Leaving the edit applies the display format to the accepted value.
  EXPECT_EQ(edit->text(), "20,00");
}

// A name typed past its column (40) keeps the first 40 characters, each key
// past them beeps and names the limit, and the field stores what is shown.
TEST_F(DataControlsTest, TextPastItsColumnIsRefusedWithTheLimitShown) {
  // The limit wasn't set by hand; it comes from the size of the bound field.
  EXPECT_EQ(nombre_->maxLength(), 40);
  int pitidos = 0;
  TSystemServices servicios;
  servicios.beep = [&] { ++pitidos; };
  // The beep service is replaced for the whole process, so the former services are kept and put
  // back right after the typing.
  TSystemServices antes = SetSystemServices(servicios);
  const QString largo =
      QStringLiteral("REPARACION FURGONETA DE REPARTO CON CAMBIO DE ACEITE Y FILTROS, 2 UDS");
  ASSERT_EQ(largo.size(), 69);
  FocusWidget(nombre_);
  nombre_->selectAll();
  QTest::keyClicks(nombre_, largo);
  SetSystemServices(antes);
  EXPECT_EQ(nombre_->text(), largo.left(40));
  // 69 characters typed less 40 kept leaves 29 refused keys, with one beep each.
  EXPECT_EQ(pitidos, 29);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Este campo admite como máximo 40 caracteres"));
  QTest::keyClick(nombre_, Qt::Key_Tab);
  Nav(TNavigateBtn::nbPost);
  EXPECT_EQ(QString::fromStdString(F("Nombre")->AsString()), largo.left(40));
  // The tool tip belongs to the application and not to this form, so it is hidden before the next
  // test.
  QToolTip::hideText();
}

TEST_F(DataControlsTest, DropDownCalculatorPutsItsResultIntoTheField) {
  FocusWidget(importe_);
  TCalculatorPanel* calc = importe_->ShowCalculator();
  ASSERT_NE(calc, nullptr);
  // The panel opens with the field's current amount, so a user can go on calculating from it.
  EXPECT_DOUBLE_EQ(calc->Value(), 1234.5);
  // The keys work out 12,5 * 3 - 1: 37.5 after the product, then 36.5. "C" first clears the amount
  // the panel opened with.
  for (const char* key : {"C", "1", "2", ",", "5", "*", "3", "-", "1"}) calc->Press(key);
  // The last key is clicked on the real button, so the path from the panel back to the edit is
  // tested too.
  Click(FindWidget(calc, "Tecla="));
  Nav(TNavigateBtn::nbPost);
  EXPECT_DOUBLE_EQ(F("Importe")->AsFloat(), 36.5);

  // Division by zero shows an error and gives no result.
  TCalcEdit plain;
  plain.SetValue(7);
  // A guarded pointer, because a panel that delivers its result may close and be deleted; it must
  // still be there after the error.
  QPointer<TCalculatorPanel> panel = plain.ShowCalculator();
  for (const char* key : {"/", "0", "="}) panel->Press(key);
  ASSERT_FALSE(panel.isNull());
  EXPECT_EQ(FindWidgetAs<QLabel>(panel, "Visor")->text(), "Error");
  // A failed calculation leaves the edit's value as it was.
  EXPECT_EQ(plain.Value(), 7.0);
  panel->close();
}

TEST_F(DataControlsTest, CheckRadioAndLookupWriteTheirValues) {
  Click(pagado_);
  Click(tipo_->Button(1));
  // Setting the index from code doesn't emit activated, the signal Qt sends when a user chooses,
  // so the test emits it by hand.
  cliente_->setCurrentIndex(1);
  emit cliente_->activated(1);
  Nav(TNavigateBtn::nbPost);
  EXPECT_TRUE(F("Pagado")->AsBoolean());
  EXPECT_EQ(F("Tipo")->AsString(), "G");
  // The code of the second client is stored, while the combo goes on showing the name.
  EXPECT_EQ(F("Cliente")->AsString(), "43000002");
  EXPECT_EQ(cliente_->currentText(), "Asesoría Llull");
}

TEST_F(DataControlsTest, GridListsTheRowsInOrderAndFollowsTheNavigator) {
  ASSERT_EQ(grid_->RowCount(), 3);
  EXPECT_EQ(grid_->CellText(0, 1), "Alquiler");
  EXPECT_EQ(grid_->CellText(1, 1), "Luz");
  EXPECT_EQ(grid_->CellText(2, 1), "Teléfono");
  EXPECT_EQ(grid_->Columns()[0].title, "Código");
  // The column was given an empty title, and the field has no label of its own, so the field's
  // name is used.
  EXPECT_EQ(grid_->Columns()[1].title, "Nombre");
  EXPECT_EQ(grid_->CurrentRow(), 0);
  Nav(TNavigateBtn::nbNext);
  EXPECT_EQ(grid_->CurrentRow(), 1);
  Nav(TNavigateBtn::nbLast);
  EXPECT_EQ(grid_->CurrentRow(), 2);
  // On the last record there is nowhere to go forward, so the navigator disables Next and leaves
  // Prior on.
  EXPECT_FALSE(nav_->Button(TNavigateBtn::nbNext)->isEnabled());
  EXPECT_TRUE(nav_->Button(TNavigateBtn::nbPrior)->isEnabled());
  // Choosing a row in the grid moves the dataset.
  grid_->setCurrentIndex(grid_->model()->index(0, 1));
  EXPECT_EQ(F("Nombre")->AsString(), "Alquiler");
  // An edit through a control shows in the grid once it is in the field.
  FocusWidget(nombre_);
  // Moves the caret to the end without selecting, so the typed text is added to "Alquiler" and
  // doesn't replace it.
  nombre_->end(false);
  TypeText(nombre_, " local");
  Nav(TNavigateBtn::nbPost);
  EXPECT_EQ(grid_->CellText(0, 1), "Alquiler local");
  // Inserted rows appear after posting.
  Nav(TNavigateBtn::nbLast);
  diario_->Append();
  F("Nombre")->SetAsString("Agua");
  diario_->Post();
  ASSERT_EQ(grid_->RowCount(), 4);
  EXPECT_EQ(grid_->CellText(3, 1), "Agua");
  // The grid's current row follows the dataset to the record just added.
  EXPECT_EQ(grid_->CurrentRow(), 3);
}

TEST_F(DataControlsTest, GridShowsRowsWithoutMovingTheDataset) {
  // Details and handlers hang on scroll events: showing rows must not fire
  // them, and the end flags stay as the navigator left them.
  int scrolls = 0;
  diario_->AfterScroll = [&](db::TDataSet*) { ++scrolls; };
  Nav(TNavigateBtn::nbLast);
  // The move to the last record is one scroll; reading rows for the grid by moving the dataset
  // would have added more.
  EXPECT_EQ(scrolls, 1);
  EXPECT_TRUE(diario_->Eof());
  EXPECT_EQ(grid_->RowCount(), 3);
  EXPECT_EQ(grid_->CurrentRow(), 2);
  for (int i = 0; i < 40; ++i) {
    diario_->Append();
    F("Nombre")->SetAsString("Fila " + std::to_string(i));
    diario_->Post();
  }
  // The 3 first rows and 40 new ones; "Fila 39" is therefore row 42, counting from 0.
  EXPECT_EQ(grid_->RowCount(), 43);
  EXPECT_EQ(grid_->CellText(42, 1), "Fila 39");
  EXPECT_EQ(grid_->CurrentRow(), 42);
  // The appends above may have scrolled too, so the count starts again for the single move that
  // follows.
  scrolls = 0;
  Nav(TNavigateBtn::nbFirst);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(grid_->CurrentRow(), 0);
  EXPECT_EQ(grid_->CellText(0, 1), "Alquiler");
}

TEST_F(DataControlsTest, NavigatorDeleteAsksAndDeletesOnlyOnAceptar) {
  // The first round answers Cancel, and neither the dataset nor the grid may lose a row.
  script_.AnswerMessage("Confirmación", "¿Borrar el registro?", mrCancel);
  Nav(TNavigateBtn::nbDelete);
  EXPECT_EQ(diario_->RecordCount(), 3);
  EXPECT_EQ(grid_->RowCount(), 3);
  script_.AnswerMessage("Confirmación", "¿Borrar el registro?", mrOk);
  Nav(TNavigateBtn::nbDelete);
  EXPECT_EQ(diario_->RecordCount(), 2);
  // After the delete, the next record takes the place of the one removed.
  EXPECT_EQ(F("Nombre")->AsString(), "Luz");
  EXPECT_EQ(grid_->RowCount(), 2);
  EXPECT_EQ(grid_->CellText(0, 1), "Luz");
  // Both questions were really asked; an unused answer would still be waiting here.
  EXPECT_TRUE(script_.Pending().isEmpty());
}

TEST_F(DataControlsTest, EditRefusesCharactersItsFieldCannotHold) {
  // Bound to an integer field, from which the edit learns which characters to accept.
  TDBEdit codigo;
  codigo.SetDataSource(&ds_diario_);
  codigo.SetDataField("Codigo");
  int beeps = 0;
  TSystemServices services;
  services.beep = [&] { ++beeps; };
  TSystemServices previous = SetSystemServices(services);
  codigo.show();
  FocusWidget(&codigo);
  codigo.selectAll();
  TypeText(&codigo, "4x2");
  // The former services come back before the checks, so a failed one can't leave the counting beep
  // installed.
  SetSystemServices(previous);
  // The "x" is dropped with one beep, and the digits on both sides of it are kept.
  EXPECT_EQ(codigo.text(), "42");
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(codigo.alignment() & Qt::AlignRight);  // numbers stand to the right
  Nav(TNavigateBtn::nbPost);
  EXPECT_EQ(F("Codigo")->AsInteger(), 42);
}

TEST_F(DataControlsTest, CancelGivesTheStoredValuesBack) {
  TypeText(nombre_, "XX");
  // The typed text has started an edit, so there is something for Cancel to undo.
  EXPECT_EQ(diario_->State(), db::dsEdit);
  Nav(TNavigateBtn::nbCancel);
  EXPECT_EQ(nombre_->text(), "Alquiler");
  EXPECT_EQ(F("Nombre")->AsString(), "Alquiler");
}

// A dataset that records the filter it is given instead of evaluating it.
class FilterRecorder : public TMemoryDataSet {
 public:
  // Public, so the test can read what the dialog passed on; the protected overrides below only
  // store it.
  std::string text;
  bool filtered = false;

 protected:
  void SetFilterText(const std::string& t) override { text = t; }
  void SetFiltered(bool f) override { filtered = f; }
};

TEST_F(DataControlsTest, FilterDialogFiltersOnTheChosenFieldWithThePercentWildcard) {
  FilterRecorder clientes;
  clientes.FieldDefs().Add("CODIGO", db::ftString, 8);
  clientes.FieldDefs().Add("NOMBRE", db::ftString, 35);
  clientes.FieldDefs().Add("NIF", db::ftString, 9);
  clientes.Open();
  db::TDataSource source;
  source.SetDataSet(&clientes);
  TFilterDialog dialog;
  dialog.SetCaption("Filtrado de clientes");
  dialog.SetDataSource(&source);
  dialog.SetDefaultField("NOMBRE");
  dialog.SetMatchAnyPart(true);
  // The fields are offered in this order, yet the dialog starts on NOMBRE, the default field,
  // though it isn't the first.
  dialog.SetFields({"NIF", "NOMBRE", "CODIGO"});
  script_.AnswerDialog("Filtrado de clientes", [](TForm& f) {
    auto* combo = FindWidgetAs<QComboBox>(&f, "ComboCampo");
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentData().toString(), "NOMBRE");
    // The quote in this name would end the SQL string early if it weren't doubled.
    TypeText(FindWidget(&f, "EditValor"), "O'Brien");
    Click(FindWidget(&f, "BtnAceptar"));
  });
  EXPECT_TRUE(dialog.Execute());
  // Matching any part puts a % on both sides of the text. The ESCAPE clause names the character
  // that makes a typed wildcard literal.
  EXPECT_EQ(clientes.text, "NOMBRE LIKE '%O''Brien%' ESCAPE '!'");
  EXPECT_TRUE(clientes.filtered);
  script_.AnswerDialog("Filtrado de clientes",
                       [](TForm& f) { Click(FindWidget(&f, "BtnQuitar")); });
  // Removing the filter counts as a completed dialog too, so Execute returns true as it does for a
  // new filter.
  EXPECT_TRUE(dialog.Execute());
  EXPECT_FALSE(clientes.filtered);

  // The typed text is taken literally, within the filter that always holds;
  // removing the user's filter leaves that one.
  dialog.base_filter = [] { return QStringLiteral("TIPO='C'"); };
  script_.AnswerDialog("Filtrado de clientes", [](TForm& f) {
    // This text contains both LIKE wildcards and the escape character itself.
    TypeText(FindWidget(&f, "EditValor"), "5%_!");
    Click(FindWidget(&f, "BtnAceptar"));
  });
  EXPECT_TRUE(dialog.Execute());
  // Each of %, _ and ! gets a ! before it, so 5%_! becomes 5!%!_!!, and only the outer % signs act
  // as wildcards. The brackets keep the fixed condition whole, whatever it contains.
  EXPECT_EQ(clientes.text, "(TIPO='C') AND (NOMBRE LIKE '%5!%!_!!%' ESCAPE '!')");
  script_.AnswerDialog("Filtrado de clientes",
                       [](TForm& f) { Click(FindWidget(&f, "BtnQuitar")); });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(clientes.text, "TIPO='C'");
  // The filter has to stay on: switching it off with the user's part would show records outside
  // the fixed condition.
  EXPECT_TRUE(clientes.filtered);
}

TEST_F(DataControlsTest, KeyboardMovesThroughTheDataControls) {
  FocusWidget(nombre_);
  PressKey(Qt::Key_Return);
  // Return moves on as Tab would, and Down and Up do the same forwards and backwards.
  EXPECT_EQ(QApplication::focusWidget(), cuenta_);
  PressKey(Qt::Key_Down);
  // The focus lands on the line edit inside the date control, not on the control itself.
  EXPECT_EQ(QApplication::focusWidget(), fecha_->Edit());
  PressKey(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), importe_);
  PressKey(Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), fecha_->Edit());
  FocusWidget(cliente_);
  PressKey(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), grid_);
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

// Notes (memo), copies (integer), a logo (picture) and a rich-text note.
class MoreDataControlsTest : public UiTest {
 protected:
  // One record is enough here, as these tests look at single fields. Notas and Logo start empty.
  void SetUp() override {
    UiTest::SetUp();
    TAppKeyboard::Install();
    ds_.SetName("Empresas");
    ds_.FieldDefs().Add("Notas", db::ftMemo);
    ds_.FieldDefs().Add("Copias", db::ftInteger);
    ds_.FieldDefs().Add("Logo", db::ftGraphic);
    ds_.FieldDefs().Add("Texto", db::ftMemo);
    ds_.Open();
    ds_.Append();
    ds_.FieldByName("Copias")->SetAsInteger(2);
    ds_.FieldByName("Texto")->SetAsString("{\\rtf1 Hola {\\b mundo}}");
    ds_.Post();
    source_.SetDataSet(&ds_);
  }
  void TearDown() override {
    TAppKeyboard::Uninstall();
    UiTest::TearDown();
  }
  TMemoryDataSet ds_;
  db::TDataSource source_;
};

TEST_F(MoreDataControlsTest, MemoKeepsEnterAndSpinEditStoresItsValue) {
  TForm form("TFormNotas", "FormNotas");
  auto* layout = new QVBoxLayout(&form);
  auto* memo = new TDBMemo;
  memo->SetDataSource(&source_);
  memo->SetDataField("Notas");
  layout->addWidget(memo);
  auto* spin = new TDBSpinEdit;
  spin->SetBounds(1, 9);
  spin->SetIncrement(2);
  spin->SetDataSource(&source_);
  spin->SetDataField("Copias");
  layout->addWidget(spin);
  form.show();
  EXPECT_EQ(spin->value(), 2);
  TypeText(memo, "uno");
  // In other controls Return moves the focus on; in a memo it has to break the line, so the text
  // sent along is "\r".
  PressKey(Qt::Key_Return, Qt::NoModifier, "\r");
  TypeText(memo, "dos");
  EXPECT_EQ(QApplication::focusWidget(), memo);
  FocusWidget(spin);
  spin->stepUp();  // one increment
  ds_.Post();
  // The line break is stored as a single "\n", although the key sent "\r".
  EXPECT_EQ(ds_.FieldByName("Notas")->AsString(), "uno\ndos");
  // One step of 2 from the stored 2 gives 4.
  EXPECT_EQ(ds_.FieldByName("Copias")->AsInteger(), 4);
  // Three steps from 4 would be 6, 8 and 10; the upper bound holds the last one at 9.
  spin->stepUp();
  spin->stepUp();
  spin->stepUp();
  ds_.Post();
  EXPECT_EQ(ds_.FieldByName("Copias")->AsInteger(), 9);  // held at its bound
}

TEST_F(MoreDataControlsTest, LookupComboOnALookupFieldStoresTheKey) {
  TMemoryDataSet clientes;
  clientes.FieldDefs().Add("CODIGO", db::ftString, 8);
  clientes.FieldDefs().Add("NOMBRE", db::ftString, 35);
  clientes.Open();
  clientes.AppendRecord({db::Variant("40000001"), db::Variant("Eléctrica del Sur")});
  clientes.AppendRecord({db::Variant("40000002"), db::Variant("Aguas de Levante")});
  // The fields are given this owner, declared before the dataset so that it is still alive when
  // the dataset is destroyed.
  db::TComponent owner;
  TMemoryDataSet gastos;
  auto* cliente = new db::TStringField(&owner);
  cliente->SetFieldName("Cliente");
  cliente->SetSize(8);
  cliente->SetDataSet(&gastos);
  auto* nombre = new db::TStringField(&owner);
  nombre->SetFieldName("NombreCliente");
  nombre->SetSize(35);
  // A lookup field holds no data of its own: it takes the key in Cliente, finds the row of
  // clientes with that CODIGO and shows its NOMBRE. The set-up is finished before the dataset
  // opens.
  nombre->SetFieldKind(db::fkLookup);
  nombre->SetLookupDataSet(&clientes);
  nombre->SetLookupKeyFields("CODIGO");
  nombre->SetLookupResultField("NOMBRE");
  nombre->SetKeyFields("Cliente");
  nombre->SetDataSet(&gastos);
  gastos.Open();
  // One value only, for Cliente; the name isn't written but looked up.
  gastos.AppendRecord({db::Variant("40000001")});
  db::TDataSource source;
  source.SetDataSet(&gastos);
  // No list source or key field is set: the combo takes both from the lookup field it is bound to.
  TDBLookupCombo combo;
  combo.SetDataSource(&source);
  combo.SetDataField("NombreCliente");
  ASSERT_EQ(combo.ListRowCount(), 2);
  EXPECT_EQ(combo.currentText(), "Eléctrica del Sur");
  emit combo.activated(1);
  gastos.Post();
  // Choosing a name writes the key into Cliente, and the lookup field then gives the new name by
  // itself.
  EXPECT_EQ(gastos.FieldByName("Cliente")->AsString(), "40000002");
  EXPECT_EQ(gastos.FieldByName("NombreCliente")->AsString(), "Aguas de Levante");
  EXPECT_EQ(combo.currentText(), "Aguas de Levante");
}

TEST_F(MoreDataControlsTest, PictureOfABlobFieldAndItsStretch) {
  QImage logo(40, 20, QImage::Format_RGB32);
  logo.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  logo.save(&buffer, "PNG");
  ds_.Edit();
  {
    // The stream lives in its own block, so it is destroyed, and its writing finished, before the
    // record is posted.
    std::unique_ptr<db::TStream> blob = ds_.CreateBlobStream(ds_.FieldByName("Logo"), db::bmWrite);
    blob->Write(png.constData(), png.size());
  }
  ds_.Post();
  TDBImage image;
  image.resize(100, 100);
  image.SetDataSource(&source_);
  image.SetDataField("Logo");
  ASSERT_FALSE(image.Picture().isNull());
  // Without stretching, the picture keeps its own 40 by 20 inside the larger control.
  EXPECT_EQ(image.pixmap().size(), QSize(40, 20));
  image.SetStretch(true);
  // Stretching fills the control and ignores the proportions: 2 to 1 becomes square.
  EXPECT_EQ(image.pixmap().size(), QSize(100, 100));
  ds_.Edit();
  ds_.FieldByName("Logo")->Clear();
  ds_.Post();
  // An empty field must clear the picture, or the logo of a former record would stay on show.
  EXPECT_TRUE(image.Picture().isNull());
}

TEST_F(MoreDataControlsTest, RichEditShowsRtfAndStoresTheEditorsText) {
  TDBRichEdit rich;
  rich.SetEditorCaption("Observaciones");
  rich.SetDataSource(&source_);
  rich.SetDataField("Texto");
  // The field holds RTF markup; the control shows the text it stands for.
  EXPECT_EQ(rich.toPlainText(), "Hola mundo");
  // The control can't be typed into directly; changes go through the editor dialog below.
  EXPECT_TRUE(rich.isReadOnly());
  script_.AnswerDialog("Observaciones", [](TForm& f) {
    auto* editor = FindWidgetAs<QTextEdit>(&f, "RichEdit");
    // The caret goes to the end first, so the "!" is added after "mundo".
    editor->moveCursor(QTextCursor::End);
    TypeText(editor, "!");
    Click(FindWidget(&f, "BtnAceptar"));
  });
  EXPECT_TRUE(rich.ExecuteEditor());
  ds_.Post();
  QTextDocument doc;
  // The stored text is parsed before comparing, since the markup written back needn't match the
  // original letter for letter.
  RtfToDocument(QByteArray::fromStdString(ds_.FieldByName("Texto")->AsString()), doc);
  EXPECT_EQ(doc.toPlainText(), "Hola mundo!");
  EXPECT_EQ(rich.toPlainText(), "Hola mundo!");
}

TEST_F(DataControlsTest, GridTitleClickReadOnlyColumnsAndCurrentRowTint) {
  QStringList clicked;
  grid_->on_title_click = [&](const TGridColumn& c) { clicked << c.field_name; };
  grid_->SetCurrentRowColor(QColor(200, 230, 255));
  auto* model = grid_->model();
  // Emits the header's signal directly, so the check doesn't depend on where the title is drawn.
  emit grid_->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(clicked, QStringList{"Nombre"});
  EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);  // Codigo is read-only
  EXPECT_TRUE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_EQ(model->data(model->index(0, 1), Qt::BackgroundRole).value<QColor>(),
            QColor(200, 230, 255));
  // Rows other than the current one give no colour at all, so the view's normal background stays.
  EXPECT_FALSE(model->data(model->index(1, 1), Qt::BackgroundRole).isValid());
  // Width in characters.
  EXPECT_EQ(grid_->columnWidth(1), 30 * grid_->fontMetrics().averageCharWidth() + 8);
  // ... but never narrower than the column's title.
  grid_->SetColumns({{"Codigo", 2, "Código del concepto", true}, {"Nombre", 30, "", false}});
  const QHeaderView* titulos = grid_->horizontalHeader();
  // Two characters would be too narrow for this title, so the title's own width plus a margin on
  // both sides sets the minimum.
  EXPECT_GE(grid_->columnWidth(0),
            titulos->fontMetrics().horizontalAdvance("Código del concepto") +
                2 * titulos->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, titulos));
  EXPECT_EQ(grid_->columnWidth(1), 30 * grid_->fontMetrics().averageCharWidth() + 8);
  // Editing a cell edits the record it shows.
  ASSERT_TRUE(model->setData(model->index(1, 1), "Luz y agua", Qt::EditRole));
  // The current record was the first one; setting a cell of the second row must move the dataset
  // there before it edits, or "Alquiler" would be overwritten.
  EXPECT_EQ(F("Nombre")->AsString(), "Luz y agua");
  Nav(TNavigateBtn::nbPost);
  EXPECT_EQ(grid_->CellText(1, 1), "Luz y agua");
}

// Dates and amounts are digits, wider than the font's average character: each
// cell of such a column shows its whole text, while a text column keeps its
// width in average characters.
TEST_F(DataControlsTest, GridDateAndAmountColumnsShowTheirWholeText) {
  // Four-digit years make the date longer than under the fixed formats, which puts the column's
  // width to the test.
  F("Fecha")->SetDisplayFormat("dd/mm/yyyy");
  grid_->SetColumns({{"Fecha", 10, "Fecha"}, {"Importe", 8, "Importe"}, {"Nombre", 12, ""}});
  ASSERT_EQ(grid_->CellText(0, 0), "07/03/2009");
  // The space a cell keeps around its text: the style's focus margin plus one pixel on both sides,
  // and one pixel more for the grid line.
  const int margenes =
      2 * (grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) + 1) + 1;
  for (int column : {0, 1})
    for (int row = 0; row < grid_->RowCount(); ++row) {
      const QString text = grid_->CellText(row, column);
      // Each row is measured, as the amounts differ in value and so in the width of their digits.
      EXPECT_LE(grid_->fontMetrics().horizontalAdvance(text) + margenes, grid_->columnWidth(column))
          << text.toStdString();
    }
  EXPECT_EQ(grid_->columnWidth(2), 12 * grid_->fontMetrics().averageCharWidth() + 8);
}

}  // namespace
}  // namespace quarix
