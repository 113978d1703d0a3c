// The periodic income generator on the example company's 2024: the working
// days it counts, the rows "Grabar" writes into the book with a scripted
// random seam, the default client it creates once, and a modified batch
// rewritten with its new VAT rate, and a save refused half-way by a row
// another process holds, which leaves everything as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QStandardItemModel>
#include <QTableWidget>

#include "app/books/common/comprueba_apunte.h"
#include "app/books/ingresos/form_edit_ingresos.h"
#include "app/books/ingresos/form_ingresos.h"
#include "engine/core/child_process.h"
#include "platform/db/format_routines.h"
#include "platform/db/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"
#include "support/capturas.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Comes up as the editor opens on a book that lacks the client, before anything is generated, so a
// test scripts its answer before the first Abre(true). The text writes the account as 430.00000,
// while the stored code is 43000000. It is also used to filter the messages shown, to count how
// often it came.
const QString kCreado = QStringLiteral(
    "El programa ha creado de forma automática la cuenta 430.00000 <Clientes Varios Contado>");
// The same text is expected from a refused save and from a refused deletion, both times under the
// caption "Atención:" with its colon. The tests answer mrCancel, which declines the retry.
const QString kBloqueado = QStringLiteral(
    "El registro que intenta eliminar está bloqueado por otro usuario (probablemente esté "
    "modificando este registro). ¿Desea reintentar la eliminación?");

// A row of the nine-day batch at 100.00 a day and 10 % VAT, as Filas shows it.
std::string FilaExacta(int dia) {
  char fecha[16];
  std::snprintf(fecha, sizeof fecha, "%02d/01/24", dia);
  // The last columns are joined pairs, as Filas builds them: "IIE" is Tipo "I" and TipoGasto "IE",
  // "5R" is ClasedeIVA and TipoIVA. The amounts split a total that includes VAT: 100 / 1.10 =
  // 90.91 of base, and 9.09 of quota.
  return std::string(fecha) + " 100 90,91 10 9,09 IIE 5R 43000000";
}

// Runs each test on its own editor over the shared dm tables. The editor works on the current row
// of dm->Ingresos, so a test opens it first, fills the fields next and only then generates and
// saves.
class EditorIngresos : public RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    // Monday to Friday, closed on national holidays.
    TQuarixTable& e = dm->Empresas;
    // With this week, 1 to 14 January 2024 has ten weekdays; the holiday on Monday the 1st leaves
    // nine, the 2nd to the 5th and the 8th to the 12th. The 6th is a Saturday and takes nothing
    // more away. The counts and dates in the tests rest on this.
    e.Edit();
    for (const char* d : {"Lunes", "Martes", "Miercoles", "Jueves", "Viernes"})
      e.FieldByName(d)->SetAsBoolean(true);
    for (const char* d : {"Sabado", "Domingo", "Festivos"}) e.FieldByName(d)->SetAsBoolean(false);
    e.Post();
    TQuarixTable& f = dm->FiestasNac;
    for (TDateTime d : {Fecha(2024, 1, 1), Fecha(2024, 1, 6)}) {
      // A holiday already in the table is left alone, so no date is entered twice.
      if (f.Locate("Fecha", db::Variant(d), 0)) continue;
      f.Append();
      f.FieldByName("Fecha")->SetAsDateTime(d);
      f.FieldByName("Descripcion")->SetAsString("Fiesta");
      f.Post();
    }
    // The first removals pick the first day left.
    TSystemServices s = SetSystemServices({});
    // SetSystemServices hands back the services it replaces, so installing an empty set is the way
    // to read the current ones. This copy is taken before random is changed, and TearDown puts it
    // back.
    anteriores = s;
    // Index 0 at each draw makes the dropped days predictable: going from nine days to seven
    // removes the 2nd and then the 3rd, and the batch starts on the 4th.
    s.random = [](std::int32_t) { return 0; };
    SetSystemServices(s);
  }
  void TearDown() override {
    // The editor goes before the base class takes down the data it is bound to. Tests that have
    // already deleted it set the pointer to null, which makes this delete harmless.
    delete editor;
    SetSystemServices(anteriores);
    RaizPrueba::TearDown();
  }
  // With alta true the editor starts a new batch; with false it modifies the one dm->Ingresos
  // stands on, so the caller must Locate it first. The fixture owns the editor, and a test that
  // opens another deletes the previous one beforehand.
  TFormEditIngresos* Abre(bool alta) {
    editor = new TFormEditIngresos;
    editor->SetAlta(alta);
    editor->resize(820, 640);
    editor->show();
    return editor;
  }
  // Writes straight into the current record of dm->Ingresos, which has to be open for editing
  // already; the tests call it after Abre(true). The period is fixed at 1 to 14 January, and only
  // the amounts, the days and the rates vary.
  void Rellena(double codigo, double importe, double minimo, double maximo, double unidades,
               int dias, double iva, double re) {
    TQuarixTable& b = dm->Ingresos;
    b.FieldByName("Codigo")->SetAsFloat(codigo);
    b.FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 5, 17));
    b.FieldByName("FechaDesde")->SetAsDateTime(Fecha(2024, 1, 1));
    b.FieldByName("FechaHasta")->SetAsDateTime(Fecha(2024, 1, 14));
    b.FieldByName("Importe")->SetAsFloat(importe);
    b.FieldByName("ImporteMinimo")->SetAsFloat(minimo);
    b.FieldByName("ImporteMaximo")->SetAsFloat(maximo);
    b.FieldByName("Unidades")->SetAsFloat(unidades);
    b.FieldByName("Dias")->SetAsInteger(dias);
    b.FieldByName("Porc_IVA")->SetAsFloat(iva);
    b.FieldByName("Porc_RE")->SetAsFloat(re);
  }
  // The batch's book rows, read through a table of their own, as
  // "dd/mm/yyyy total base cuota tipo concepto clase libro cliente".
  std::vector<std::string> Filas(double codigo) {
    // A separate table in the same session and database leaves the cursor and state of dm->Diario
    // untouched, and shows what is stored rather than what the editor holds.
    TQuarixTable t;
    t.SetSessionName(dm->Diario.SessionName());
    t.SetDatabaseName(dm->Diario.DatabaseName());
    t.SetTableName("Diario");
    t.SetIndexName("CODIGOINGRESO");
    t.Open();
    std::vector<std::string> r;
    for (t.First(); !t.Eof(); t.Next()) {
      // The index only gives the order; the walk covers the whole book and skips the rows of other
      // batches.
      if (t.FieldByName("CodigoIngreso")->AsFloat() != codigo) continue;
      // The date takes eight characters, as in "02/01/24", so the tests use substr(0, 8) for the
      // date and substr(9) for the rest of the row.
      r.push_back(db::DateToStr(t.FieldByName("Fecha")->AsDateTime()) + " " +
                  t.FieldByName("Total")->AsString() + " " + t.FieldByName("Base1")->AsString() +
                  " " + t.FieldByName("IVA1")->AsString() + " " +
                  t.FieldByName("CuotaIVA1")->AsString() + " " + t.FieldByName("Tipo")->AsString() +
                  t.FieldByName("TipoGasto")->AsString() + " " +
                  t.FieldByName("ClasedeIVA")->AsString() + t.FieldByName("TipoIVA")->AsString() +
                  " " + t.FieldByName("Cliente")->AsString());
    }
    return r;
  }

  // A new batch of 100.00 on each of the first `dias` working days of
  // January's first fortnight, generated and saved; its rows.
  std::vector<std::string> LoteExacto(double codigo, int dias) {
    // Any editor left open by the test is discarded first, and the pointer is cleared so that Abre
    // and TearDown start from a known state.
    delete editor;
    editor = nullptr;
    Abre(true);
    // Minimum and maximum are both 100 and the total is 100 times the days, for example 700 for 7,
    // so there is only one way to share the amount out and the rows can be compared exactly.
    Rellena(codigo, 100.0 * dias, 100, 100, 1, dias, 10, 0);
    editor->BtnGeneraClick();
    editor->BtnAceptarClick();
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_EQ(editor->ModalResult(), mrOk);
    delete editor;
    editor = nullptr;
    return Filas(codigo);
  }

  TSystemServices anteriores;
  TFormEditIngresos* editor = nullptr;
};

TEST_F(EditorIngresos, WorkingDaysAndExactRowsWrittenIntoTheBook) {
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);
  Abre(true);
  EXPECT_EQ(editor->Caption(), QStringLiteral("Añadir Ingresos Periódicos"));
  EXPECT_EQ(dm->Ingresos.FieldByName("Cliente")->AsString(), "43000000");
  EXPECT_EQ(dm->Ingresos.FieldByName("Concepto")->AsString(), "Caja Diaria");
  // Days are left at 0 on purpose: CalculaLaborables has to fill in 9, and the average is then 900
  // / 9 = 100.
  Rellena(1, 900, 100, 100, 1, 0, 10, 0);
  editor->CalculaLaborables();
  EXPECT_EQ(editor->DiasNaturales()->text(), QStringLiteral("14"));
  EXPECT_EQ(editor->DiasLaborables()->text(), QStringLiteral("9"));
  EXPECT_EQ(dm->Ingresos.FieldByName("Dias")->AsInteger(), 9);
  EXPECT_EQ(editor->Promedio()->text(), QStringLiteral("100"));
  editor->BtnGeneraClick();
  QTableWidget* g = editor->Diario();
  // Row 0 of this grid holds the headings, so nine days make ten rows and the first day is in row
  // 1.
  ASSERT_EQ(g->rowCount(), 10);
  EXPECT_EQ(g->item(0, 2)->text(), QStringLiteral("Base Imp."));
  EXPECT_EQ(g->item(1, 0)->text(), QStringLiteral("02/01/24"));
  EXPECT_EQ(g->item(1, 2)->text(), QStringLiteral("90,91"));
  EXPECT_EQ(g->item(1, 3)->text(), QStringLiteral("9,09"));
  EXPECT_EQ(g->item(1, 5)->text(), QStringLiteral("100"));
  EXPECT_TRUE(GrabToPng(editor, RutaCaptura(QStringLiteral("editor_ingresos.png"))));

  editor->BtnAceptarClick();
  EXPECT_EQ(editor->ModalResult(), mrOk);
  const auto filas = Filas(1);
  ASSERT_EQ(filas.size(), 9u);
  int i = 0;
  for (int d : {2, 3, 4, 5, 8, 9, 10, 11, 12}) {
    char fecha[16];
    std::snprintf(fecha, sizeof fecha, "%02d/01/24", d);
    EXPECT_EQ(filas[i++], std::string(fecha) + " 100 90,91 10 9,09 IIE 5R 43000000");
  }
  EXPECT_EQ(DescribeFallos(CompruebaDiario(*dm)), "");
  // An empty Pending means that every scripted message was really shown; an answer left over would
  // be a message that never came.
  EXPECT_TRUE(script.Pending().isEmpty());

  // A second batch finds the client and says nothing; 7 days drop the first two.
  delete editor;
  editor = nullptr;
  Abre(true);
  // The period still has nine working days, so asking for seven forces the generator to drop two.
  Rellena(2, 700, 100, 100, 1, 7, 10, 0);
  editor->BtnGeneraClick();
  editor->BtnAceptarClick();
  const auto siete = Filas(2);
  ASSERT_EQ(siete.size(), 7u);
  EXPECT_EQ(siete.front().substr(0, 8), "04/01/24");
  EXPECT_EQ(siete.back().substr(0, 8), "12/01/24");
}

TEST_F(EditorIngresos, ModifiedRateRewritesTheRowsWithoutANewGeneration) {
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);
  Abre(true);
  Rellena(1, 900, 100, 100, 1, 9, 10, 0);
  editor->BtnGeneraClick();
  editor->BtnAceptarClick();
  ASSERT_EQ(Filas(1).size(), 9u);
  delete editor;
  editor = nullptr;
  // Puts the shared table on the saved batch, which is the one Abre(false) will modify.
  ASSERT_TRUE(dm->Ingresos.Locate("Codigo", db::Variant(1.0), 0));
  Abre(false);
  EXPECT_EQ(editor->Caption(), QStringLiteral("Modificar Ingresos Periódicos"));
  // The grid is filled from the saved rows on opening, without BtnGeneraClick: nine rows and the
  // headings.
  EXPECT_EQ(editor->Diario()->rowCount(), 10);
  dm->Ingresos.FieldByName("Porc_IVA")->SetAsFloat(21);
  editor->BtnAceptarClick();
  const auto filas = Filas(1);
  ASSERT_EQ(filas.size(), 9u);
  // The total stays at 100 and is split again: 100 / 1.21 = 82.64, and 21 % of that rounded base
  // is 17.3544, stored as 17.35.
  for (const auto& f : filas) EXPECT_EQ(f.substr(9), "100 82,64 21 17,35 IIE 5R 43000000");
}

TEST_F(EditorIngresos, RowsDeletedByHandStayDeletedWhenTheBatchIsSavedAgain) {
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);
  Abre(true);
  Rellena(1, 900, 100, 100, 1, 9, 10, 0);
  editor->BtnGeneraClick();
  editor->BtnAceptarClick();
  delete editor;
  editor = nullptr;
  {
    TQuarixTable t;
    t.SetSessionName(dm->Diario.SessionName());
    t.SetDatabaseName(dm->Diario.DatabaseName());
    t.SetTableName("Diario");
    t.Open();
    // The loop has no step of its own: after Delete the cursor is already on the following row,
    // and calling Next as well would skip one.
    for (t.First(); !t.Eof();) {
      const bool borra = t.FieldByName("CodigoIngreso")->AsFloat() == 1 &&
                         t.FieldByName("Fecha")->AsDateTime() == Fecha(2024, 1, 8);
      if (borra)
        t.Delete();
      else
        t.Next();
    }
  }
  ASSERT_EQ(Filas(1).size(), 8u);
  ASSERT_TRUE(dm->Ingresos.Locate("Codigo", db::Variant(1.0), 0));
  Abre(false);
  // The headings and the eight rows left. The editor starts from what the book holds, so the day
  // removed is not generated again on saving.
  EXPECT_EQ(editor->Diario()->rowCount(), 9);
  editor->BtnAceptarClick();
  const auto filas = Filas(1);
  ASSERT_EQ(filas.size(), 8u);
  for (const auto& f : filas) EXPECT_NE(f.substr(0, 8), "08/01/24");
}

TEST_F(EditorIngresos, AFailedCheckNamesItAndLeavesTheGrid) {
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);
  Abre(true);
  // Nine days at no more than 100 reach 900, short of the 1000 asked for, so the generation must
  // be refused.
  Rellena(1, 1000, 50, 100, 1, 9, 10, 0);
  script.AnswerMessage(QStringLiteral("Atención"),
                       QStringLiteral("Por favor, aumente el valor del campo <Importe Máximo>. "
                                      "Con el valor actual no se pueden generar los ingresos."),
                       mrOk);
  editor->BtnGeneraClick();
  // Only the headings: a refused generation adds no rows, which is why the save below finds
  // nothing to write.
  EXPECT_EQ(editor->Diario()->rowCount(), 1);
  EXPECT_TRUE(script.Pending().isEmpty());
  script.AnswerMessage(QStringLiteral("Atención"),
                       QStringLiteral("No existen ingresos a grabar, compruebe que haya generado "
                                      "los ingresos."),
                       mrOk);
  editor->BtnAceptarClick();
  EXPECT_NE(editor->ModalResult(), mrOk);
  EXPECT_TRUE(script.Pending().isEmpty());
}

TEST_F(EditorIngresos, OnTheSampleYearTheCashClientIsCreatedOnceBesideAClientWithoutNIF) {
  CargaEjemplo2024(*dm);
  ASSERT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("43000003")), 0));
  // Makes sure the sample still has the client without NIF that this case depends on.
  ASSERT_EQ(dm->Clientes.FieldByName("NIF")->AsString(), "");
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);
  std::vector<std::string> esperadas;
  for (int d : {2, 3, 4, 5, 8, 9, 10, 11, 12}) esperadas.push_back(FilaExacta(d));
  EXPECT_EQ(LoteExacto(1, 9), esperadas);
  ASSERT_TRUE(dm->Clientes.Locate("CODIGO", db::Variant(std::string("43000000")), 0));
  EXPECT_EQ(dm->Clientes.FieldByName("NOMBRE")->AsString(), "Clientes Varios Contado");
  // The second batch finds the client: the message came once.
  EXPECT_EQ(LoteExacto(2, 7).size(), 7u);
  // Counts the messages across both batches; a second creation would make it 2.
  EXPECT_EQ(script.Shown().filter(kCreado).size(), 1);
  EXPECT_TRUE(script.Pending().isEmpty());
  EXPECT_EQ(DescribeFallos(CompruebaDiario(*dm)), "");
}

TEST_F(EditorIngresos, TheClientListHoldsClientsByNameAndTheRowsStartAsTheBooksNewRows) {
  CargaEjemplo2024(*dm);
  TQuarixTable& c = dm->Clientes;
  ASSERT_TRUE(c.Locate("CODIGO", db::Variant(std::string("43000002")), 0));
  c.Edit();
  c.FieldByName("COMERCIAL")->SetAsString("BETA ASESORES");
  c.FieldByName("TELEMPRESA")->SetAsString("912345678");
  c.Post();
  // Set before the batch is generated, because the rows are expected to carry it in Recc.
  dm->CriterioCaja = true;
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);
  Abre(true);
  auto* lista = editor->findChild<TDBLookupCombo*>(QStringLiteral("LookupCliente"));
  ASSERT_NE(lista, nullptr);
  auto* modelo = qobject_cast<QStandardItemModel*>(lista->model());
  ASSERT_NE(modelo, nullptr);
  QStringList nombres;
  for (int r = 0; r < modelo->rowCount(); ++r) nombres << modelo->item(r, 0)->text();
  // The order is by name and not by code, and the client created on opening is already in the
  // list.
  EXPECT_EQ(nombres, (QStringList{"ALFA DISTRIBUCIONES SL", "BETA CONSULTORES SL", "CARMEN RUIZ",
                                  "Clientes Varios Contado"}));
  ASSERT_GE(modelo->columnCount(), 5);
  EXPECT_EQ(modelo->item(1, 1)->text(), QStringLiteral("43000002"));
  EXPECT_EQ(modelo->item(1, 2)->text(), QStringLiteral("BETA ASESORES"));
  EXPECT_EQ(modelo->item(1, 4)->text(), QStringLiteral("912345678"));
  delete editor;
  editor = nullptr;

  ASSERT_EQ(LoteExacto(1, 9).size(), 9u);
  TQuarixTable t;
  t.SetSessionName(dm->Diario.SessionName());
  t.SetDatabaseName(dm->Diario.DatabaseName());
  t.SetTableName("Diario");
  t.Open();
  int generadas = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    if (t.FieldByName("CodigoIngreso")->AsFloat() != 1) continue;
    ++generadas;
    // Null is checked apart from the value, so a field nobody filled in cannot pass for a false
    // one.
    EXPECT_FALSE(t.FieldByName("Recc")->IsNull());
    EXPECT_TRUE(t.FieldByName("Recc")->AsBoolean());
    EXPECT_FALSE(t.FieldByName("EsFactura")->IsNull());
    EXPECT_FALSE(t.FieldByName("EsFactura")->AsBoolean());
  }
  EXPECT_EQ(generadas, 9);
}

// The other process: holds the record lock of the batch's row of 8 January
// (the row in edit state) until told to let go.
//   L  locks the row ('O' when held)
//   Q  cancels the edit and ends
int Bloqueador(const std::string& raiz, testing::Pipe& ordenes, testing::Pipe& respuestas) try {
  ::close(ordenes.fd[1]);
  // The child closes the ends it does not use; if it kept the writing end of its own orders, it
  // would never see the pipe end should the parent die. The -1 keeps the Pipe from holding a
  // number that a later open may reuse.
  ordenes.fd[1] = -1;
  ::close(respuestas.fd[0]);
  respuestas.fd[0] = -1;
  InitializeComponents();
  // Nobody can answer a dialog in this process, so any message is accepted at once instead of
  // blocking it.
  SetMessageBoxHandler([](const TMessageBoxRequest&) { return mrOk; });
  auto otro = std::make_unique<TDM>();
  otro->DataModuleCreate(raiz);
  if (!otro->AbreEmpresa(kEmpresaEjemplo, "2024")) return 3;
  // First of two answers: the company is open. The row is locked only after 'L', once the parent
  // has opened its data too.
  respuestas.Send('O');
  if (ordenes.Receive() != 'L') return 4;
  TQuarixTable& d = otro->Diario;
  bool bloqueado = false;
  // Moving on would post the row and free it: the walk stops on it.
  for (d.First(); !d.Eof(); d.Next())
    if (d.FieldByName("CodigoIngreso")->AsFloat() == 1 &&
        d.FieldByName("Fecha")->AsDateTime() == Fecha(2024, 1, 8)) {
      d.Edit();
      bloqueado = true;
      break;
    }
  // 'F' tells the parent that no row matched, so that it does not wait for a lock that will never
  // be held.
  respuestas.Send(bloqueado ? 'O' : 'F');
  const char fin = ordenes.Receive();
  // Cancelling frees the row without changing it, so the parent's next save finds it as it was.
  if (d.State() == db::dsEdit) d.Cancel();
  otro.reset();
  FinalizeComponents();
  // Each failure has its own exit code: 3 the company did not open, 4 the first order was not 'L',
  // 5 the last was not 'Q', 6 an exception.
  return fin == 'Q' ? 0 : 5;
} catch (...) {
  return 6;
}

// The batch's row of 8 January held by another process.
class BloqueoIngresos : public EditorIngresos {
 protected:
  // Starts the other process and has it lock the row; this process reopens
  // the data afterwards. Answers the child, or 0 after a failure.
  pid_t Bloquea(testing::Pipe& ordenes, testing::Pipe& respuestas) {
    // The other process starts from nothing this one has open: open files
    // and their locks would be shared with it.
    dm.reset();
    // The data module goes first and the engine after it, both before the fork; each process then
    // initializes its own.
    FinalizeComponents();
    const pid_t hijo = fork();
    if (hijo < 0) return 0;
    // _exit ends the child here without running the exit handlers or the rest of the test program
    // it inherited from the parent.
    if (hijo == 0) _exit(Bloqueador(raiz, ordenes, respuestas));
    ::close(ordenes.fd[0]);
    ordenes.fd[0] = -1;
    ::close(respuestas.fd[1]);
    respuestas.fd[1] = -1;
    // Waits for the child to finish opening. The result is looked at only after dm exists again,
    // so a failure does not leave the fixture without its data module.
    const bool listo = respuestas.Receive() == 'O';
    InitializeComponents();
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    if (!listo || !dm->AbreEmpresa(kEmpresaEjemplo, "2024")) return 0;
    ordenes.Send('L');
    return respuestas.Receive() == 'O' ? hijo : 0;
  }
  // The batch row as stored, read through a table of its own.
  double IvaGuardado() {
    TQuarixTable t;
    t.SetSessionName(dm->Ingresos.SessionName());
    t.SetDatabaseName(dm->Ingresos.DatabaseName());
    t.SetTableName("IngresosAut");
    t.Open();
    // -1 stands for a batch that is not there, and cannot be confused with a rate the tests store.
    return t.Locate("Codigo", db::Variant(1.0), 0) ? t.FieldByName("Porc_IVA")->AsFloat() : -1;
  }
};

TEST_F(BloqueoIngresos, ARowLockedByAnotherProcessStopsTheWholeSave) {
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);
  // The rows as saved, kept to compare with the book after the refused save.
  const auto antes = LoteExacto(1, 9);
  ASSERT_EQ(antes.size(), 9u);
  testing::Pipe ordenes, respuestas;
  const pid_t hijo = Bloquea(ordenes, respuestas);
  ASSERT_GT(hijo, 0);

  ASSERT_TRUE(dm->Ingresos.Locate("Codigo", db::Variant(1.0), 0));
  Abre(false);
  dm->Ingresos.FieldByName("Porc_IVA")->SetAsFloat(21);
  // The rows before 8 January go first; the locked one stops the save.
  script.AnswerMessage(QStringLiteral("Atención:"), kBloqueado, mrCancel);
  editor->BtnAceptarClick();
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Shown().join("; ").toStdString();
  EXPECT_NE(editor->ModalResult(), mrOk);
  // The editor stays open with its ten grid rows, the record still being edited and the new 21 %
  // in it, while the tables keep the old rows and 10 %. This is what allows a second attempt
  // without typing anything again.
  EXPECT_EQ(editor->Diario()->rowCount(), 10);
  EXPECT_EQ(dm->Ingresos.State(), db::dsEdit);
  EXPECT_EQ(dm->Ingresos.FieldByName("Porc_IVA")->AsFloat(), 21);
  // What is stored, read through tables of their own.
  EXPECT_EQ(Filas(1), antes);
  EXPECT_EQ(IvaGuardado(), 10);

  // Once the other process lets go, the same save goes through.
  ordenes.Send('Q');
  EXPECT_EQ(testing::WaitChild(hijo), 0);
  // No answer is scripted this time: the save is expected to meet no lock and ask nothing.
  editor->BtnAceptarClick();
  EXPECT_EQ(editor->ModalResult(), mrOk);
  const auto despues = Filas(1);
  ASSERT_EQ(despues.size(), 9u);
  for (const auto& f : despues) EXPECT_EQ(f.substr(9), "100 82,64 21 17,35 IIE 5R 43000000");
}

TEST_F(BloqueoIngresos, ABatchWithALockedRowIsNotDeletedAtAll) {
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);
  const auto antes = LoteExacto(1, 9);
  ASSERT_EQ(antes.size(), 9u);
  testing::Pipe ordenes, respuestas;
  const pid_t hijo = Bloquea(ordenes, respuestas);
  ASSERT_GT(hijo, 0);
  {
    TFormIngresos w;
    w.show();
    ASSERT_TRUE(dm->Ingresos.Locate("Codigo", db::Variant(1.0), 0));
    script.AnswerMessage(QStringLiteral("Confirmación"),
                         QStringLiteral("¿Confirma la eliminación de este registro?"), mrOk);
    // Answers are queued in the order the messages come: first the confirmation, then the locked
    // row.
    script.AnswerMessage(QStringLiteral("Atención:"), kBloqueado, mrCancel);
    w.BtnEliminar();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Shown().join("; ").toStdString();
    // No "Se han borrado" either: nothing was.
    EXPECT_EQ(script.Shown().filter(QStringLiteral("Se han borrado")).size(), 0);
    EXPECT_EQ(Filas(1), antes);
    EXPECT_EQ(IvaGuardado(), 10);
    EXPECT_EQ(dm->Ingresos.FieldByName("Codigo")->AsFloat(), 1);
    // This grid counts data rows alone, so the untouched batch gives 9 here and not the 10 of the
    // editor's grid.
    EXPECT_EQ(w.RejillaApuntes()->RowCount(), 9);
  }
  ordenes.Send('Q');
  // Collects the child and checks that it ended by the order 'Q' and not by one of its failures.
  EXPECT_EQ(testing::WaitChild(hijo), 0);
}

}  // namespace
}  // namespace quarix::app
