// Provisions of funds and outlays: the balance of a provision, the checks
// of both editors, the outlay's provision, and the registers to PDF.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTabWidget>
#include <regex>

#include "app/books/provisiones/dlg_report_provisiones.h"
#include "app/books/provisiones/form_edit_provisiones.h"
#include "app/books/provisiones/form_edit_suplidos.h"
#include "app/books/provisiones/form_provisiones.h"
#include "app/books/provisiones/reglas_provisiones.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "support/capturas.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

class Provisiones : public RaizPrueba {
 protected:
  // The base set-up goes first because it provides the dm that the sample clients are added to.
  void SetUp() override {
    RaizPrueba::SetUp();
    AnadeClientesEjemplo(*dm);
  }

  // A provision; answers its number.
  std::int64_t Provision(TDateTime fecha, const std::string& documento, double importe) {
    TQuarixTable& p = dm->Provisiones;
    p.Append();
    p.FieldByName("FECHA")->SetAsDateTime(fecha);
    p.FieldByName("DOCUMENTO")->SetAsString(documento);
    p.FieldByName("NIF")->SetAsString("11111111H");
    p.FieldByName("PAGADOR")->SetAsString("ALFA");
    p.FieldByName("CONCEPTO")->SetAsString("PROVISION " + documento);
    p.FieldByName("IMPORTE")->SetAsFloat(importe);
    p.Post();
    // The number is not assigned here; it is read after Post from the row just saved, and the
    // outlays use it to point to their provision.
    return p.FieldByName("CODIGO")->AsLargeInt();
  }
  void Suplido(std::int64_t codigo, TDateTime fecha, const std::string& factura, double importe) {
    TQuarixTable& s = dm->Suplidos;
    s.Append();
    // The provision's number is 64 bits wide and the outlay's field takes a 32-bit integer at
    // most, hence the cast; the few numbers made in a test fit.
    s.FieldByName("CODIGO")->SetAsInteger(static_cast<std::int32_t>(codigo));
    s.FieldByName("FECHA")->SetAsDateTime(fecha);
    s.FieldByName("NIF")->SetAsString("11111111H");
    s.FieldByName("FACTURA")->SetAsString(factura);
    s.FieldByName("NIF2")->SetAsString("B2222222");
    s.FieldByName("NOMBRE")->SetAsString("NOTARIA");
    s.FieldByName("CONCEPTO")->SetAsString("ESCRITURA");
    s.FieldByName("IMPORTE")->SetAsFloat(importe);
    s.Post();
  }
  // Types into a control found by name, as a user would. It returns nothing because the fatal
  // checks of GoogleTest need a void function; one that fails leaves this helper but not the test
  // that called it.
  static void Escribe(TForm& f, const char* nombre, const QString& texto) {
    QWidget* w = FindWidget(&f, QString::fromLatin1(nombre));
    ASSERT_NE(w, nullptr) << nombre;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->setFocus();
      // Selecting the old content makes the typed text replace it and not add to it.
      e->selectAll();
      TypeText(e, texto);
      return;
    }
    // What is not a line edit must be a date picker, and the typing goes to the edit inside it.
    auto* p = qobject_cast<TDatePicker*>(w);
    ASSERT_NE(p, nullptr) << nombre;
    p->Edit()->setFocus();
    p->Edit()->selectAll();
    TypeText(p->Edit(), texto);
  }
};

TEST_F(Provisiones, TheBalanceOfAProvisionIsBlueOrRed) {
  // The first provision is overspent, 300 + 800 against 1000, and the second has no outlays, which
  // gives one balance of each colour.
  const auto conSuplidos = Provision(Fecha(2024, 2, 1), "P-1", 1000);
  Suplido(conSuplidos, Fecha(2024, 2, 5), "S-1", 300);
  Suplido(conSuplidos, Fecha(2024, 2, 9), "S-2", 800);
  Provision(Fecha(2024, 3, 1), "P-2", 1000);
  // The sum comes back as an integer scaled by kCurrencyScale, so it is compared exactly.
  EXPECT_EQ(SumaSuplidos(*dm, conSuplidos), 1100 * kCurrencyScale);
  // The difference is given in cents: 1000 - 1100 is -100 euros, that is -10000.
  EXPECT_EQ(DiferenciaProvision(1000, SumaSuplidos(*dm, conSuplidos), "EUR"), -10000);

  TFormProvisiones w;
  w.resize(980, 620);
  w.show();
  w.CambiaPagina(2);
  ASSERT_TRUE(dm->Provisiones.Locate("DOCUMENTO", db::Variant(std::string("P-1")), 0));
  // Moving the provision changes which outlays the grid shows. The events are let through before
  // the footer is worked out again, so that the counts and texts belong to the new row.
  ProcessEventsFor(20);
  w.ActualizaPie();
  EXPECT_EQ(w.RejillaProvSupl()->RowCount(), 2);
  EXPECT_EQ(w.RejillaProvSupl()->FooterText(7), "1.100,00");
  EXPECT_EQ(w.Diferencia()->text(), "-100,00");
  EXPECT_TRUE(w.Diferencia()->styleSheet().contains("red"));
  ASSERT_TRUE(GrabToPng(&w, RutaCaptura(QStringLiteral("provisiones_diferencia.png"))));

  ASSERT_TRUE(dm->Provisiones.Locate("DOCUMENTO", db::Variant(std::string("P-2")), 0));
  ProcessEventsFor(20);
  w.ActualizaPie();
  EXPECT_EQ(w.RejillaProvSupl()->RowCount(), 0);
  // Without outlays the difference is the whole provision, and a positive one is blue.
  EXPECT_EQ(w.Diferencia()->text(), "1.000,00");
  EXPECT_TRUE(w.Diferencia()->styleSheet().contains("blue"));

  // On the third page "Añadir" and "Modificar" do nothing.
  w.BtnAnadir();
  w.BtnModificar();
  // Neither table has gone into insert or edit, so the two buttons started nothing.
  EXPECT_EQ(dm->Provisiones.State(), db::dsBrowse);
  EXPECT_EQ(dm->Suplidos.State(), db::dsBrowse);
}

TEST_F(Provisiones, TheProvisionEditorChecksInOrder) {
  TFormProvisiones w;
  bool mostrado = false;
  // The answer is registered before the button is pressed: the editor is modal, and this function
  // runs while BtnAnadir is still waiting for it.
  script.AnswerDialog(QStringLiteral("Provisiones de Fondos"), [&](TForm& f) {
    mostrado = true;
    auto& e = dynamic_cast<TFormEditProvisiones&>(f);
    EXPECT_TRUE(e.Alta());
    // Each press stops at the first check that fails. The expected message is queued first and the
    // field is filled in afterwards, so the next press reaches the following check.
    const auto graba = [&e] { e.BtnGrabar(); };
    script.AnswerMessage(QStringLiteral("Atención"),
                         QStringLiteral("Introduzca el número de documento"), mrOk);
    graba();
    Escribe(f, "EditDocumento", QStringLiteral("D-1"));
    script.AnswerMessage(QStringLiteral("Atención"),
                         QStringLiteral("El campo <NIF> es obligatorio"), mrOk);
    graba();
    // The client picker fills the payer, the name cut to 25 characters.
    script.AnswerDialog(QStringLiteral("Clientes"),
                        [](TForm& buscar) { buscar.SetModalResult(mrOk); });
    // The key chosen is where the picker opens, and the queued answer accepts it at once; the NIF
    // and the payer are then already in the row of the table.
    e.Clientes()->SetKeyValue(QStringLiteral("43000001"));
    e.EligeCliente();
    EXPECT_FALSE(dm->Provisiones.FieldByName("NIF")->AsString().empty());
    EXPECT_LE(dm->Provisiones.FieldByName("PAGADOR")->AsString().size(), 25u);
    Escribe(f, "EditConcepto", QStringLiteral("ANTICIPO"));
    Escribe(f, "EditImporte", QStringLiteral("0"));
    script.AnswerMessage(QStringLiteral("Atención"),
                         QStringLiteral("Por favor, introduzca el importe"), mrOk);
    graba();
    // Less than a cent is no amount either: the field refuses it before
    // any check of the editor runs, and nothing is saved.
    Escribe(f, "EditImporte", QStringLiteral("0,004"));
    script.AnswerMessage(QStringLiteral("Atención"),
                         QStringLiteral("El importe \"0,004\" lleva más de 2 decimales."), mrOk);
    graba();
    // After all the refusals the editor is still open, with no result set.
    EXPECT_EQ(f.ModalResult(), mrNone);
    Escribe(f, "EditImporte", QStringLiteral("1000"));
    // A date outside the year.
    Escribe(f, "EditFecha", QStringLiteral("01/01/2023"));
    script.AnswerMessage(QStringLiteral("Atención"), QString(), mrOk);
    graba();
    Escribe(f, "EditFecha", QStringLiteral("02/02/2024"));
    ASSERT_TRUE(GrabToPng(&f, RutaCaptura(QStringLiteral("editor_provisiones.png"))));
    graba();
    EXPECT_EQ(f.ModalResult(), mrOk);
  });
  w.BtnAnadir();
  // The checks inside the answer count for nothing if the editor never opened, so the flag proves
  // that they ran.
  EXPECT_TRUE(mostrado);
  // No answer is left waiting, so every message and dialog queued above did appear.
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  ASSERT_TRUE(dm->Provisiones.Locate("DOCUMENTO", db::Variant(std::string("D-1")), 0));
  EXPECT_DOUBLE_EQ(dm->Provisiones.FieldByName("IMPORTE")->AsFloat(), 1000);
  EXPECT_EQ(dm->Provisiones.FieldByName("CONCEPTO")->AsString(), "ANTICIPO");
}

TEST_F(Provisiones, AnOutlayNeedsAnExistingProvisionAndMayBeNegative) {
  // As the side bar adds one: no provision in the year.
  dm->Suplidos.Append();
  {
    TFormEditSuplidos e;
    e.SetAlta(true);
    e.show();
    // The rest of the fields are filled in, the negative amount among them, so the missing
    // provision is what stops the saving.
    Escribe(e, "EditNIF", QStringLiteral("11111111H"));
    Escribe(e, "EditImporte", QStringLiteral("-50"));
    Escribe(e, "EditFactura", QStringLiteral("S-9"));
    Escribe(e, "EditConcepto", QStringLiteral("DEVOLUCION"));
    Escribe(e, "EditNIF2", QStringLiteral("B2222222"));
    Escribe(e, "EditNombre", QStringLiteral("NOTARIA"));
    script.AnswerMessage(QStringLiteral("Atención:"),
                         QStringLiteral("Seleccione la provisión de fondos relacionada"), mrOk);
    e.BtnAceptar();
    EXPECT_NE(e.ModalResult(), mrOk);
    // Besides the message, the focus goes to the field that has to be filled in.
    EXPECT_EQ(e.focusWidget(), e.Provision());
    // Cancelling must also undo the row appended before the editor was opened; the table is back
    // to browsing and empty.
    e.BtnCancelar();
  }
  EXPECT_EQ(dm->Suplidos.State(), db::dsBrowse);
  EXPECT_TRUE(dm->Suplidos.IsEmpty());

  const auto codigo = Provision(Fecha(2024, 2, 1), "P-1", 1000);
  dm->Suplidos.Append();
  // Now that the year has a provision, a new outlay starts out already linked to it.
  EXPECT_EQ(dm->Suplidos.FieldByName("CODIGO")->AsLargeInt(), codigo);
  TFormEditSuplidos e;
  e.SetAlta(true);
  e.show();
  // The provision chosen gives the client's NIF.
  e.ProvisionElegida(QString::number(codigo));
  EXPECT_EQ(dm->Suplidos.FieldByName("NIF")->AsString(), "11111111H");
  Escribe(e, "EditImporte", QStringLiteral("-50"));
  Escribe(e, "EditFactura", QStringLiteral("S-9"));
  Escribe(e, "EditConcepto", QStringLiteral("DEVOLUCION"));
  // The recipient's NIF is asked for before the name: both are empty here and the first message
  // speaks of the NIF.
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("Introduzca el NIF del perceptor del suplido"), mrOk);
  e.BtnAceptar();
  Escribe(e, "EditNIF2", QStringLiteral("B2222222"));
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("Introduzca el nombre del perceptor del suplido"), mrOk);
  e.BtnAceptar();
  Escribe(e, "EditNombre", QStringLiteral("NOTARIA"));
  ASSERT_TRUE(GrabToPng(&e, RutaCaptura(QStringLiteral("editor_suplidos.png"))));
  e.BtnAceptar();
  EXPECT_EQ(e.ModalResult(), mrOk);
  // Accepting saves the row but the window is still there; it must agree to close, with the table
  // no longer in edit.
  EXPECT_TRUE(e.Close());
  EXPECT_EQ(dm->Suplidos.State(), db::dsBrowse);
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  // The negative outlay is saved with its sign and lowers the sum.
  EXPECT_EQ(SumaSuplidos(*dm, codigo), -50 * kCurrencyScale);
}

TEST_F(Provisiones, ProvisionNumbersBeyondTheOutlayFieldAreRefused) {
  // A table of its own, apart from the one in dm, so the checks use a cursor that the helper
  // Provision does not move.
  TQuarixTable p;
  p.SetDatabaseName(dm->RutaEmpresa);
  p.SetTableName("Provisiones");
  p.Open();
  // There is no provision at all yet, and still the answer is out of range and not missing: the
  // range is tested before the search.
  EXPECT_EQ(CompruebaProvision(p, true, 40000), TProvisionSuplido::FueraDeRango);
  EXPECT_EQ(CompruebaProvision(p, true, 7), TProvisionSuplido::NoExiste);
  EXPECT_EQ(CompruebaProvision(p, false, 0), TProvisionSuplido::NoExiste);
  const auto codigo = Provision(Fecha(2024, 2, 1), "P-1", 10);
  // The row was added through dm and is found through this other table.
  EXPECT_EQ(CompruebaProvision(p, true, codigo), TProvisionSuplido::Valida);
  EXPECT_TRUE(ImporteSuplidoValido(-50, "EUR"));
  // The amount is judged after rounding to cents: 0.004 becomes 0 and is refused, while 0.005
  // becomes one cent and is accepted for a provision.
  EXPECT_FALSE(ImporteSuplidoValido(0.004, "EUR"));
  EXPECT_FALSE(ImporteProvisionValido(0.004, "EUR"));
  // The sign is what tells the two rules apart: an outlay may be negative, a provision may not.
  EXPECT_FALSE(ImporteProvisionValido(-1, "EUR"));
  EXPECT_TRUE(ImporteProvisionValido(0.005, "EUR"));
}

TEST(CortaTexto, KeepsTheFirstCharactersHoweverManyBytesTheyTake) {
  // The limit is in characters, while an accented letter takes two bytes in UTF-8. The first
  // result has 25 characters in 27 bytes; cutting at byte 25 would lose the last two letters. In
  // the row of Ñ an odd byte limit would split a letter in half.
  const struct {
    const char* texto;
    std::size_t caracteres;
    const char* esperado;
  } casos[] = {
      {"ÁLVAREZ MARTÍNEZ DE LA TORRE Y ASOCIADOS", 25, "ÁLVAREZ MARTÍNEZ DE LA TO"},
      {"CONSTRUCCIONES IBÁÑEZ Y MUÑOZ SL", 25, "CONSTRUCCIONES IBÁÑEZ Y M"},
      {"LIBRERÍA ARCO", 25, "LIBRERÍA ARCO"},
      {"ÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑ", 25, "ÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑ"},
      {"B-12345678Ñ", 10, "B-12345678"},
      {"", 25, ""},
  };
  for (const auto& c : casos) EXPECT_EQ(CortaTexto(c.texto, c.caracteres), c.esperado) << c.texto;
}

TEST_F(Provisiones, TheRegistersPrintTheirFiguresAndPeriods) {
  // One provision with outlays in February and April that exceed it, and another of 250 without
  // any.
  const auto conSuplidos = Provision(Fecha(2024, 2, 1), "P-1", 1000);
  Suplido(conSuplidos, Fecha(2024, 2, 5), "S-1", 300);
  Suplido(conSuplidos, Fecha(2024, 4, 9), "S-2", 800);
  Provision(Fecha(2024, 3, 1), "P-2", 250);
  {
    TDlgReportProvisiones d;
    EXPECT_EQ(d.Desde()->Date(), Fecha(2024, 2, 1));
    EXPECT_EQ(d.Hasta()->Date(), Fecha(2024, 3, 1));
    // The outlays' period runs from the earliest to the latest outlay.
    d.SetLibro(1);
    // Changing the book moves the period to the dates of that book, here past the last provision,
    // which is of 1 March.
    EXPECT_EQ(d.Desde()->Date(), Fecha(2024, 2, 5));
    EXPECT_EQ(d.Hasta()->Date(), Fecha(2024, 4, 9));
    d.SetLibro(2);
    d.show();
    ASSERT_TRUE(GrabToPng(&d, RutaCaptura(QStringLiteral("listado_provisiones.png"))));
    const auto paginas = ImprimeListadoPdf(Pdf().toStdString(), [&d] { d.Imprime(false); });
    // The combined register gives each provision a page of its own, with its outlays and its
    // difference.
    ASSERT_EQ(paginas.size(), 2u);
    EXPECT_NE(paginas[0].find("Registro de Provisiones de Fondos y Suplidos"), std::string::npos);
    EXPECT_NE(paginas[0].find("Total Suplidos:"), std::string::npos);
    EXPECT_NE(paginas[0].find("1.100,00"), std::string::npos);
    // 1000 less the 1.100 of the two outlays.
    EXPECT_NE(paginas[0].find("-100,00"), std::string::npos);
    EXPECT_NE(paginas[0].find("S-2"), std::string::npos);
    // The provision without outlays still prints.
    EXPECT_NE(paginas[1].find("P-2"), std::string::npos);
    EXPECT_NE(paginas[1].find("Diferencia:"), std::string::npos);
    // With no outlays the difference is the full 250.
    EXPECT_NE(paginas[1].find("250,00"), std::string::npos);
    // Turns each page into a picture at 60 dots per inch, next to the other captures. The paths go
    // in single quotes so that spaces in them do not split the command.
    Ejecuta("pdftoppm -png -r 60 '" + Pdf().toStdString() + "' '" +
            RutaCaptura(QStringLiteral("provisiones_suplidos")).toStdString() + "'");
  }
  {
    // A new dialog starts on the register of provisions alone, so no book is set.
    TDlgReportProvisiones d;
    const auto paginas = ImprimeListadoPdf(Pdf().toStdString(), [&d] { d.Imprime(false); });
    ASSERT_EQ(paginas.size(), 1u);
    const std::string& p = paginas[0];
    EXPECT_NE(p.find("Registro de Provisiones de Fondos"), std::string::npos);
    std::smatch m;
    // The match keeps iterators into the page, so the text it was found in has to live as long as
    // m does.
    ASSERT_TRUE(std::regex_search(p, m, std::regex(R"(SUMA:\s+([0-9.,]+))")));
    // Adds the provisions, 1000 + 250, without taking the outlays off.
    EXPECT_EQ(m[1], "1.250,00");
    EXPECT_NE(p.find("Página 1 de 1"), std::string::npos);
  }
}

}  // namespace
}  // namespace quarix::app
