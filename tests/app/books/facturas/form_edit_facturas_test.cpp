// The entry form on the sample year, opened as the main window and the
// books browser open it (a row appended or put in edit, then shown
// modally), its boxes and dialogs answered by the test's script.
#include "app/books/facturas/form_edit_facturas.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>

#include "app/books/common/comprueba_apunte.h"
#include "app/books/facturas/form_edit_facturas.h"
#include "app/common/ventanas_registradas.h"
#include "app/data/centimos.h"
#include "app/data/fecha_propuesta.h"
#include "engine/core/child_process.h"
#include "platform/db/amount_text.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/clipped_text.h"
#include "platform/ui/testing/tab_walk.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {

// Test-only stand-ins for the fixed-asset notice and editor, which the form
// opens by class name: they record what the form handed them.
class TAvisoPrueba : public TForm {
  Q_OBJECT
 public:
  explicit TAvisoPrueba(QWidget* padre)
      : TForm(QStringLiteral("TFormAviso"), QStringLiteral("FormAviso"), padre) {
    SetCaption(QStringLiteral("Aviso"));
  }
};

class TBienesPrueba : public TForm, public IBienDesdeFactura {
  Q_OBJECT
 public:
  explicit TBienesPrueba(QWidget* padre)
      : TForm(QStringLiteral("TFormEditBienes"), QStringLiteral("FormEditBienes"), padre) {
    SetCaption(QStringLiteral("Bienes de inversión"));
  }
  void DatosFactura(const QString& descripcion, double fecha, double base,
                    double cuotaIVA) override {
    setProperty("DesdeFactura", true);
    setProperty("DescripcionFactura", descripcion);
    setProperty("FechaFactura", fecha);
    setProperty("BaseFactura", base);
    setProperty("CuotaIVAFactura", cuotaIVA);
  }
};

// The main window as the "Añadir" of the lookup sees it: a top-level window
// that opens the client editor.
class TPrincipalPrueba : public QWidget, public IAltaClientes {
  Q_OBJECT
 public:
  void ButtonClientesClick() override {
    TQuarixTable& c = DM->Clientes;
    c.Append();
    c.FieldByName("CODIGO")->SetAsString("40000009");
    c.FieldByName("TIPO")->SetAsString("P");
    c.FieldByName("NOMBRE")->SetAsString("OMEGA SUMINISTROS");
    c.FieldByName("ClaseIVA")->SetAsInteger(0);
    c.Post();
  }
};

namespace {

using prueba::Fecha;

const QString kTitulo = QStringLiteral("Libro de Ingresos, Gastos y Facturas");

class EditFacturas : public prueba::RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    prueba::CargaEjemplo2024(*dm);
  }
  void TearDown() override {
    const auto fallos = CompruebaDiario(*dm);
    EXPECT_TRUE(fallos.empty()) << DescribeFallos(fallos);
    RaizPrueba::TearDown();
  }
  TQuarixTable& D() { return dm->Diario; }
  // Opens the form on a new row of the kind (or on the current row for a
  // change) and lets `rellena` drive it.
  TModalResult Entrada(const std::string& tipo,
                       const std::function<void(TFormEditFacturas&)>& rellena, bool alta = true) {
    if (alta) {
      D().Append();
      D().FieldByName("Tipo")->SetAsString(tipo);
    } else {
      D().Edit();
    }
    script.AnswerDialog(kTitulo, [&](TForm& f) { rellena(dynamic_cast<TFormEditFacturas&>(f)); });
    auto f = std::make_unique<TFormEditFacturas>();
    f->setProperty(kPropAlta, alta);
    const TModalResult r = f->ShowModal();
    f.reset();
    if (D().State() != db::dsBrowse) D().Cancel();
    return r;
  }
  void Pon(const char* campo, double valor) { D().FieldByName(campo)->SetAsFloat(valor); }
  void Pon(const char* campo, const std::string& valor) {
    D().FieldByName(campo)->SetAsString(valor);
  }
  // A received invoice of goods from GAMMA, without amounts.
  void Cabecera(TFormEditFacturas& e, TDateTime fecha, const std::string& factura) {
    Pon("TipoGasto", "CO");
    e.SalidaConcepto();
    D().FieldByName("Fecha")->SetAsDateTime(fecha);
    Pon("Cliente", "40000001");
    Pon("Factura", factura);
    Pon("Concepto", "MERCADERIAS");
  }
  void Salir(TFormEditFacturas& e) {
    script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                         mrYes);
    Click(FindWidget(&e, QStringLiteral("BtnSalir")));
  }
  bool Busca(const std::string& factura) { return D().Locate("Factura", db::Variant(factura), 0); }
  double Valor(const char* campo) { return D().FieldByName(campo)->AsFloat(); }
  std::int64_t C(double x) { return Centimos(x, "EUR"); }
};

TEST_F(EditFacturas, DueDatesAreGeneratedAndEmptySlotsLoseTheirStateOnSaving) {
  const int antes = D().RecordCount();
  Entrada("G", [&](TFormEditFacturas& e) {
    EXPECT_EQ(e.Titulo()->text(), QStringLiteral("Libro de Ingresos y Gastos    - GASTOS -"));
    Cabecera(e, Fecha(2024, 1, 15), "V-1");
    Pon("IVA1", 0.0);
    Pon("Base1", 100.0);
    e.Calcula();
    e.RadioVtos()->SetItemIndex(7);  // "30, 60 y 90 días"
    Click(FindWidget(&e, QStringLiteral("BtnGenerar")));
    EXPECT_EQ(D().FieldByName("Fecha1")->AsDateTime(), Fecha(2024, 2, 14));
    EXPECT_EQ(D().FieldByName("Fecha2")->AsDateTime(), Fecha(2024, 3, 15));
    EXPECT_EQ(D().FieldByName("Fecha3")->AsDateTime(), Fecha(2024, 4, 14));
    EXPECT_EQ(C(Valor("Importe3")), 3334);
    EXPECT_TRUE(e.EditImporteVto(3)->isEnabled());
    EXPECT_FALSE(e.EditImporteVto(5)->isEnabled());
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
    // Continuous entry: a fresh expense is ready.
    EXPECT_EQ(D().State(), db::dsInsert);
    EXPECT_EQ(D().FieldByName("Tipo")->AsString(), "G");

    Cabecera(e, Fecha(2024, 1, 15), "V-2");
    Pon("IVA1", 0.0);
    Pon("Base1", 0.01);
    e.Calcula();
    e.RadioVtos()->SetItemIndex(6);  // "30 y 60 días"
    Click(FindWidget(&e, QStringLiteral("BtnGenerar")));
    // One cent in two slots: the second has nothing to collect, so no state.
    EXPECT_EQ(D().FieldByName("Estado1")->AsString(), "Pendiente");
    EXPECT_EQ(D().FieldByName("Estado2")->AsString(), "");
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));

    Cabecera(e, Fecha(2024, 12, 20), "V-3");
    Pon("IVA1", 0.0);
    Pon("Base1", 20.0);
    e.Calcula();
    e.RadioVtos()->SetItemIndex(0);
    Click(FindWidget(&e, QStringLiteral("BtnGenerar")));
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
    Salir(e);
  });
  EXPECT_EQ(D().RecordCount(), antes + 3);
  ASSERT_TRUE(Busca("V-1"));
  EXPECT_EQ(C(Valor("Importe1")), 3333);
  EXPECT_EQ(C(Valor("Importe2")), 3333);
  EXPECT_EQ(D().FieldByName("Estado3")->AsString(), "Pendiente");
  ASSERT_TRUE(Busca("V-2"));
  EXPECT_EQ(C(Valor("Importe1")), 1);
  EXPECT_EQ(D().FieldByName("Estado1")->AsString(), "Pendiente");
  EXPECT_EQ(C(Valor("Importe2")), 0);
  EXPECT_EQ(D().FieldByName("Estado2")->AsString(), "");
  ASSERT_TRUE(Busca("V-3"));
  EXPECT_EQ(D().FieldByName("Fecha1")->AsDateTime(), Fecha(2025, 1, 19));
}

TEST_F(EditFacturas, ATypedTotalGivesTheBaseAndTheSavedTotalFollowsIt) {
  Entrada("I", [&](TFormEditFacturas& e) {
    Pon("TipoGasto", "IE");
    e.SalidaConcepto();
    Pon("Cliente", "43000002");
    Pon("Factura", "E-90");
    Pon("Concepto", "VENTAS");
    D().FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 3, 1));
    Pon("IVA1", 21.0);
    Pon("Retencion", 15.0);
    e.Calcula();
    EXPECT_FALSE(e.EditTotal()->isReadOnly());
    e.EditTotal()->selectAll();
    TypeText(e.EditTotal(), QStringLiteral("121,00"));
    EXPECT_EQ(C(Valor("Base1")), 11415);
    EXPECT_EQ(e.LabelIVA()->text(), QStringLiteral("FRA. Emitida"));
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));

    // 100.00 at 21 % is stored as 99.99: the base is rounded first.
    Pon("TipoGasto", "IE");
    e.SalidaConcepto();
    Pon("Cliente", "43000002");
    Pon("Factura", "E-91");
    Pon("Concepto", "VENTAS");
    Pon("IVA1", 21.0);
    e.Calcula();
    e.EditTotal()->selectAll();
    TypeText(e.EditTotal(), QStringLiteral("100"));
    EXPECT_EQ(C(Valor("Base1")), 8264);
    EXPECT_EQ(C(Valor("CuotaIVA1")), 1735);
    // A second line makes the total read-only.
    Pon("IVA2", 10.0);
    e.Calcula();
    EXPECT_TRUE(e.EditTotal()->isReadOnly());
    Pon("IVA2", 0.0);
    e.Calcula();
    EXPECT_FALSE(e.EditTotal()->isReadOnly());
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));

    // A withholding of 100 % without VAT: the typed total gives no base.
    Pon("IVA1", 0.0);
    Pon("Retencion", 100.0);
    Pon("Base1", 30.0);
    e.Calcula();
    e.EditTotal()->selectAll();
    TypeText(e.EditTotal(), QStringLiteral("50"));
    EXPECT_EQ(C(Valor("Base1")), 3000);
    Salir(e);
  });
  ASSERT_TRUE(Busca("E-90"));
  EXPECT_EQ(C(Valor("CuotaIVA1")), 2397);
  EXPECT_EQ(C(Valor("CuotaRetencion")), 1712);
  EXPECT_EQ(C(Valor("Total")), 12100);
  EXPECT_EQ(D().FieldByName("TipoIVA")->AsString(), "R");
  ASSERT_TRUE(Busca("E-91"));
  EXPECT_EQ(C(Valor("Total")), 9999);
}

TEST_F(EditFacturas, TheChecksStopTheSaveAndKeepWhatWasTyped) {
  const int antes = D().RecordCount();
  Entrada("G", [&](TFormEditFacturas& e) {
    Cabecera(e, Fecha(2024, 3, 1), "G-01");
    Pon("Base1", 10.0);
    e.Calcula();
    script.AnswerMessage(QStringLiteral("Atención"),
                         QStringLiteral("Esta factura ya existe para este proveedor"), mrOk);
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
    EXPECT_EQ(D().State(), db::dsInsert);
    EXPECT_EQ(D().FieldByName("Factura")->AsString(), "G-01");
    Pon("Factura", "G-77");
    Pon("Base1", 0.0);
    Pon("IVA1", 0.0);
    e.Calcula();
    script.AnswerMessage(QStringLiteral("Atención:"),
                         QStringLiteral("Por favor, introduzca el importe."), mrOk);
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
    EXPECT_EQ(D().FieldByName("Concepto")->AsString(), "MERCADERIAS");
    Pon("Base1", 100.0);
    Pon("Retencion", 15.0);
    e.Calcula();
    EXPECT_TRUE(e.ComboTipoRetencion()->isEnabled());
    script.AnswerMessage(QStringLiteral("Atención:"),
                         QStringLiteral("Debe seleccionar el Tipo de Retención"), mrOk);
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
    e.ComboTipoRetencion()->setCurrentIndex(1);
    emit e.ComboTipoRetencion()->activated(1);
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
    Salir(e);
  });
  EXPECT_EQ(D().RecordCount(), antes + 1);
  ASSERT_TRUE(Busca("G-77"));
  EXPECT_EQ(D().FieldByName("TipoRetencion")->AsString(), "P");
  EXPECT_EQ(C(Valor("CuotaRetencion")), 1500);
}

TEST_F(EditFacturas, AConceptWithoutVATClearsTheRowAndTakesTheReducedHeight) {
  Entrada("G", [&](TFormEditFacturas& e) {
    Cabecera(e, Fecha(2024, 4, 5), "X-1");
    Pon("Base1", 80.0);
    e.Calcula();
    EXPECT_TRUE(e.PanelIVA()->isVisible());
    EXPECT_EQ(e.height(), e.AlturaCompleta());
    Pon("TipoGasto", "SS");
    e.SalidaConcepto();
    EXPECT_FALSE(e.PanelIVA()->isVisible());
    EXPECT_TRUE(e.EditImporte()->isVisible());
    EXPECT_EQ(e.height(), e.AlturaReducida());
    EXPECT_LT(e.AlturaReducida(), e.AlturaCompleta());
    EXPECT_EQ(D().FieldByName("Factura")->AsString(), "");
    EXPECT_EQ(D().FieldByName("Cliente")->AsString(), "");
    EXPECT_EQ(Valor("IVA1"), 0);
    EXPECT_EQ(Valor("Base1"), 0);
    Pon("Concepto", "SEGUROS SOCIALES ABRIL");
    Pon("Base1", 250.0);
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
    Salir(e);
  });
  ASSERT_TRUE(D().Locate("Concepto", db::Variant(std::string("SEGUROS SOCIALES ABRIL")), 0));
  EXPECT_EQ(D().FieldByName("TipoIVA")->AsString(), "");
  EXPECT_EQ(C(Valor("Total")), 25000);
}

TEST_F(EditFacturas, AnInvestmentPurchaseHandsItsAmountsToTheAssetEditorBeforeItIsStored) {
  RegisterFormClass(QStringLiteral("TFormAviso"), [](QWidget* p) { return new TAvisoPrueba(p); });
  RegisterFormClass(QStringLiteral("TFormEditBienes"),
                    [](QWidget* p) { return new TBienesPrueba(p); });
  QVariantMap recibido;
  script.AnswerDialog(QStringLiteral("Aviso"), [](TForm&) {});
  script.AnswerDialog(QStringLiteral("Bienes de inversión"), [&](TForm& f) {
    for (const char* p : {"DesdeFactura", "BaseFactura", "CuotaIVAFactura", "FechaFactura",
                          "DescripcionFactura", "Alta"})
      recibido[QString::fromLatin1(p)] = f.property(p);
    // The row is not stored yet.
    EXPECT_EQ(DM->Diario.State(), db::dsInsert);
  });
  Entrada("B", [&](TFormEditFacturas& e) {
    EXPECT_EQ(e.Titulo()->text(), QStringLiteral("Libro de Ingresos y Gastos    - BIENES -"));
    EXPECT_EQ(D().FieldByName("TipoGasto")->AsString(), "BI");
    D().FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 3, 15));
    Pon("Cliente", "40000002");
    Pon("Factura", "B-1");
    Pon("Concepto", "ORDENADOR");
    Pon("IVA1", 21.0);
    Pon("Base1", 1000.0);
    e.Calcula();
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
    Salir(e);
  });
  EXPECT_TRUE(recibido[QStringLiteral("DesdeFactura")].toBool());
  EXPECT_TRUE(recibido[QStringLiteral("Alta")].toBool());
  EXPECT_EQ(C(recibido[QStringLiteral("BaseFactura")].toDouble()), 100000);
  EXPECT_EQ(C(recibido[QStringLiteral("CuotaIVAFactura")].toDouble()), 21000);
  EXPECT_EQ(recibido[QStringLiteral("FechaFactura")].toDouble(), Fecha(2024, 3, 15));
  EXPECT_EQ(recibido[QStringLiteral("DescripcionFactura")].toString(), QStringLiteral("ORDENADOR"));
  ASSERT_TRUE(Busca("B-1"));
  EXPECT_EQ(D().FieldByName("TipoIVA")->AsString(), "S");
  EXPECT_EQ(Valor("ClasedeIVA"), 0);
  EXPECT_EQ(D().FieldByName("Tipo")->AsString(), "B");
}

TEST_F(EditFacturas, AddingASupplierFromTheLookupListsItAtOnce) {
  TPrincipalPrueba principal;
  Entrada("G", [&](TFormEditFacturas& e) {
    const int antes = e.EditProveedor()->ListRowCount();
    e.AnadeCliente();
    EXPECT_EQ(e.EditProveedor()->ListRowCount(), antes + 1);
    Pon("Cliente", "40000009");
    EXPECT_EQ(e.EditProveedor()->currentText(), QStringLiteral("OMEGA SUMINISTROS"));
    Salir(e);
  });
}

TEST_F(EditFacturas, AChangeStoresAndClosesWithoutTheDuplicateCheck) {
  ASSERT_TRUE(Busca("G-01"));
  const TModalResult r = Entrada(
      "G",
      [&](TFormEditFacturas& e) {
        EXPECT_FALSE(e.Alta());
        EXPECT_EQ(e.ClienteAnterior(), "40000001");
        EXPECT_EQ(C(e.TotalAnterior()), 48400);
        EXPECT_TRUE(e.PanelIVA()->isVisible());
        Pon("Base1", 500.0);
        Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
      },
      false);
  EXPECT_EQ(r, mrOk);
  ASSERT_TRUE(Busca("G-01"));
  EXPECT_EQ(C(Valor("Total")), 60500);
}

// A second instance of the program on the same data: it holds a
// transaction over the book, so that no other process can write to it,
// until told.
//   T  starts the transaction ('O' when held)
//   Q  rolls it back and ends
int OtraInstancia(const std::string& raiz, testing::Pipe& ordenes, testing::Pipe& respuestas) try {
  // Only the test's end writes orders: once it is gone, a read sees the end.
  ::close(ordenes.fd[1]);
  ordenes.fd[1] = -1;
  ::close(respuestas.fd[0]);
  respuestas.fd[0] = -1;
  InitializeComponents();
  SetMessageBoxHandler([](const TMessageBoxRequest&) { return mrOk; });
  auto otro = std::make_unique<TDM>();
  otro->DataModuleCreate(raiz);
  if (!otro->AbreEmpresa(kEmpresaEjemplo, "2024")) return 3;
  respuestas.Send('O');
  for (;;) {
    const char orden = ordenes.Receive();
    if (orden == 'T') {
      const std::vector<std::string> tablas{"Diario"};
      otro->DBEmpresa.StartTransaction(&tablas);
      respuestas.Send('O');
    } else {
      if (otro->DBEmpresa.InTransaction()) otro->DBEmpresa.Rollback();
      otro.reset();
      FinalizeComponents();
      return orden == 'Q' ? 0 : 5;
    }
  }
} catch (...) {
  return 6;
}

TEST_F(EditFacturas, AChangeRefusedByTheEngineKeepsWhatWasTyped) {
  // The other process starts from nothing this one has open: open files
  // and their locks would be shared with it.
  dm.reset();
  FinalizeComponents();
  testing::Pipe ordenes, respuestas;
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) _exit(OtraInstancia(raiz, ordenes, respuestas));
  ASSERT_EQ(respuestas.Receive(), 'O');
  InitializeComponents();
  // The engine gives up on the book's write lock within a second rather
  // than after its usual hundred.
  GetEngineComponent()->SetTableTransLockRetryCount(20);
  GetEngineComponent()->SetTableTransLockWaitTime(10);
  GetEngineComponent()->SetTableWriteLockRetryCount(20);
  GetEngineComponent()->SetTableWriteLockWaitTime(10);
  dm = std::make_unique<TDM>();
  dm->DataModuleCreate(raiz);
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));

  ASSERT_TRUE(Busca("G-01"));
  const TModalResult r = Entrada(
      "G",
      [&](TFormEditFacturas& e) {
        Pon("Base1", 500.0);
        Pon("Concepto", "MERCADERIAS ENERO");
        e.Calcula();
        ordenes.Send('T');
        ASSERT_EQ(respuestas.Receive(), 'O') << "the other process holds the book";
        // The engine's refusal, in the data module's words.
        script.AnswerMessage(QStringLiteral("Error"), QString(), mrOk);
        Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
        ASSERT_FALSE(script.Shown().isEmpty());
        EXPECT_TRUE(script.Shown().last().startsWith(QStringLiteral("Error | ")))
            << script.Shown().last().toStdString();
        EXPECT_TRUE(script.Shown().last().contains(
            QStringLiteral("La tabla «Diario» está bloqueada por otro usuario")))
            << script.Shown().last().toStdString();
        EXPECT_TRUE(e.isVisible());
        EXPECT_EQ(D().State(), db::dsEdit);
        EXPECT_EQ(C(Valor("Base1")), 50000);
        EXPECT_EQ(D().FieldByName("Concepto")->AsString(), "MERCADERIAS ENERO");
        // Once the other process lets go, the same change is stored.
        ordenes.Send('Q');
        EXPECT_EQ(testing::WaitChild(hijo), 0);
        Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
      },
      false);
  EXPECT_EQ(r, mrOk);
  ASSERT_TRUE(Busca("G-01"));
  EXPECT_EQ(C(Valor("Total")), 60500);
  EXPECT_EQ(D().FieldByName("Concepto")->AsString(), "MERCADERIAS ENERO");
}

// A press whose release is already waiting in the queue, as when the user
// clicks while the program is busy: what the press's focus change does must
// not let the release reach the button before the press has.
void ClicConSueltaEnCola(QWidget* w) {
  // A check box takes clicks on its box and text only: its box then.
  QPoint centro = w->rect().center();
  if (qobject_cast<QCheckBox*>(w)) centro.setX(std::min(8, centro.x()));
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(centro),
                                                 QPointF(w->mapToGlobal(centro)), Qt::LeftButton,
                                                 Qt::NoButton, Qt::NoModifier));
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, centro);
  QCoreApplication::processEvents();
}

TEST_F(EditFacturas, OneClickActsWithTheFocusLeftInAnAmount) {
  // One click on "Grabar" with the base still in its field stores the row.
  Entrada("G", [&](TFormEditFacturas& e) {
    Cabecera(e, Fecha(2024, 5, 10), "UNO-1");
    Pon("IVA1", 21.0);
    FocusWidget(e.EditBase(1));
    e.EditBase(1)->selectAll();
    QTest::keyClicks(e.EditBase(1), QStringLiteral("100"));
    ClicConSueltaEnCola(FindWidget(&e, QStringLiteral("BtnGrabar")));
    EXPECT_EQ(D().FieldByName("Factura")->AsString(), "") << "la fila no se ha grabado";
    Salir(e);
  });
  ASSERT_TRUE(Busca("UNO-1"));
  EXPECT_EQ(C(Valor("Total")), 12100);

  // One click on the line's "Deducible" after typing the VAT rate.
  Entrada("G", [&](TFormEditFacturas& e) {
    Cabecera(e, Fecha(2024, 5, 11), "UNO-2");
    Pon("Base1", 50.0);
    FocusWidget(e.EditIVA(1));
    e.EditIVA(1)->selectAll();
    QTest::keyClicks(e.EditIVA(1), QStringLiteral("10"));
    auto* deducible = FindWidget(&e, QStringLiteral("Deducible1"));
    ClicConSueltaEnCola(deducible);
    EXPECT_FALSE(D().FieldByName("Deducible1")->AsBoolean());
    ClicConSueltaEnCola(FindWidget(&e, QStringLiteral("BtnGrabar")));
    Salir(e);
  });
  ASSERT_TRUE(Busca("UNO-2"));
  EXPECT_FALSE(D().FieldByName("Deducible1")->AsBoolean());
  EXPECT_EQ(C(Valor("CuotaIVA1")), 500);
}

// The user's order: client, date and number, then the amount typed into
// "Importe" before the concept, the due dates generated, the amount typed
// again (with the keypad's point) and one click on "Grabar" with the focus
// still in it.
TEST_F(EditFacturas, QuotaTotalAndDueDatesFollowTheAmountAsItIsTyped) {
  Entrada("I", [&](TFormEditFacturas& e) {
    auto texto = [&](const char* nombre) { return FindWidgetAs<QLineEdit>(&e, nombre)->text(); };
    auto totalVto = [&] { return FindWidgetAs<QLabel>(&e, "LabelTotalVto")->text(); };
    Pon("Cliente", "43000002");
    D().FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 4, 15));
    Pon("Factura", "T-1");
    Pon("IVA1", 21.0);
    ASSERT_TRUE(e.EditImporte()->isVisible());
    FocusWidget(e.EditImporte());
    e.EditImporte()->selectAll();
    QTest::keyClicks(e.EditImporte(), QStringLiteral("1000"));
    // Before the field is left, and with the text as typed.
    EXPECT_EQ(C(Valor("CuotaIVA1")), 21000);
    EXPECT_EQ(C(Valor("Total")), 121000);
    EXPECT_EQ(e.EditImporte()->text(), QStringLiteral("1000"));
    QTest::keyClick(e.EditImporte(), Qt::Key_Tab);
    EXPECT_EQ(texto("EditBase1"), QStringLiteral("1.000,00"));
    EXPECT_EQ(texto("EditCuotaIVA1"), QStringLiteral("210,00"));
    EXPECT_EQ(texto("EditTotal"), QStringLiteral("1.210,00"));
    Pon("TipoGasto", "IE");
    e.SalidaConcepto();
    Pon("Concepto", "VENTAS");

    QTabBar* pestanas = e.Paginas()->tabBar();
    QTest::mouseClick(pestanas, Qt::LeftButton, {}, pestanas->tabRect(1).center());
    EXPECT_EQ(totalVto(), QStringLiteral("1.210,00"));
    QRadioButton* dias30 = nullptr;
    for (QRadioButton* b : e.RadioVtos()->findChildren<QRadioButton*>())
      if (b->text() == QStringLiteral("30 días")) dias30 = b;
    ASSERT_NE(dias30, nullptr);
    QTest::mouseClick(dias30, Qt::LeftButton);
    QTest::mouseClick(FindWidget(&e, QStringLiteral("BtnGenerar")), Qt::LeftButton);
    EXPECT_EQ(texto("Importe1"), QStringLiteral("1.210,00"));

    QTest::mouseClick(pestanas, Qt::LeftButton, {}, pestanas->tabRect(0).center());
    FocusWidget(e.EditBase(1));
    e.EditBase(1)->selectAll();
    QTest::keyClicks(e.EditBase(1), QStringLiteral("2000"));
    QTest::keyClick(e.EditBase(1), Qt::Key_Period, Qt::KeypadModifier);
    QTest::keyClicks(e.EditBase(1), QStringLiteral("40"));
    EXPECT_EQ(totalVto(), QStringLiteral("2.420,48"));
    QTest::mouseClick(FindWidget(&e, QStringLiteral("BtnGrabar")), Qt::LeftButton);
    EXPECT_EQ(D().FieldByName("Factura")->AsString(), "") << "la fila no se ha grabado";
    Salir(e);
  });
  ASSERT_TRUE(Busca("T-1"));
  EXPECT_EQ(C(Valor("Base1")), 200040);
  EXPECT_EQ(C(Valor("Total")), 242048);
  EXPECT_EQ(C(Valor("Importe1")), 242048);
  EXPECT_EQ(D().FieldByName("Fecha1")->AsDateTime(), Fecha(2024, 5, 15));
  EXPECT_EQ(D().FieldByName("Estado1")->AsString(), "Pendiente");
}

// The texts of the row take no more than their columns hold, and say so:
// a concept of 69 characters keeps the 20 the book stores, as shown.
TEST_F(EditFacturas, TextsTakeNoMoreThanTheirColumnsHold) {
  const QString largo =
      QStringLiteral("reparacion furgoneta de reparto con cambio de aceite y filtros, 2 uds");
  Entrada("G", [&](TFormEditFacturas& e) {
    const std::pair<TDBEdit*, int> columnas[] = {{e.EditConcepto(), 20}, {e.EditFactura(), 15}};
    for (const auto& [edit, tamano] : columnas)
      EXPECT_EQ(edit->maxLength(), tamano) << edit->objectName().toStdString();
    Cabecera(e, Fecha(2024, 6, 3), "L-1");
    Pon("IVA1", 21.0);
    Pon("Base1", 100.0);
    e.Calcula();
    FocusWidget(e.EditConcepto());
    e.EditConcepto()->selectAll();
    QTest::keyClicks(e.EditConcepto(), largo);
    EXPECT_EQ(e.EditConcepto()->text(), largo.left(20).toUpper());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Este campo admite como máximo 20 caracteres"));
    QTest::mouseClick(FindWidget(&e, QStringLiteral("BtnGrabar")), Qt::LeftButton);
    Salir(e);
  });
  QToolTip::hideText();
  ASSERT_TRUE(Busca("L-1"));
  EXPECT_EQ(QString::fromStdString(D().FieldByName("Concepto")->AsString()),
            largo.left(20).toUpper());
}

TEST_F(EditFacturas, AnIncomeWithoutNumberAsksForTheNumberNotForADuplicate) {
  // An issued invoice without number already in the book, as a generated
  // income leaves it: the empty number must not be looked up.
  D().Append();
  D().FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 2, 1));
  Pon("Tipo", std::string("I"));
  Pon("TipoIVA", std::string("R"));
  Pon("TipoGasto", std::string("IE"));
  Pon("Cliente", std::string("43000001"));
  Pon("Concepto", std::string("CUOTA MENSUAL"));
  D().FieldByName("ClasedeIVA")->SetAsInteger(5);
  Pon("Base1", 100.0);
  Pon("IVA1", 21.0);
  Pon("CuotaIVA1", 21.0);
  Pon("Total", 121.0);
  D().Post();
  Entrada("I", [&](TFormEditFacturas& e) {
    Pon("TipoGasto", "IE");
    e.SalidaConcepto();
    Pon("Cliente", "43000002");
    Pon("Concepto", "VENTAS");
    D().FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 3, 1));
    Pon("IVA1", 21.0);
    Pon("Base1", 10.0);
    script.AnswerMessage(QStringLiteral("Atención:"), QStringLiteral("Introduzca nº de factura"),
                         mrOk);
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
    // Left with the focus in the number: closing checks nothing of the row
    // the table falls back to.
    EXPECT_TRUE(e.EditFactura()->hasFocus());
    Salir(e);
  });
  EXPECT_FALSE(script.Shown().join(QLatin1Char('\n')).contains(QStringLiteral("ya existe")));
}

TEST_F(EditFacturas, TheDefaultsComeFromTheChosenCodeNotFromTheName) {
  // A client and a supplier of one name, with different defaults.
  for (const char* codigo : {"43000009", "40000009"}) {
    TQuarixTable& c = DM->Clientes;
    c.Append();
    c.FieldByName("CODIGO")->SetAsString(codigo);
    c.FieldByName("TIPO")->SetAsString(codigo[1] == '3' ? "C" : "P");
    c.FieldByName("NOMBRE")->SetAsString("HOMONIMO SL");
    c.FieldByName("ClaseIVA")->SetAsInteger(codigo[1] == '3' ? 5 : 2);
    c.FieldByName("ConceptoDefecto")
        ->SetAsString(codigo[1] == '3' ? "VENTA AL HOMONIMO" : "COMPRA AL HOMONIMO");
    c.Post();
  }
  Entrada("G", [&](TFormEditFacturas& e) {
    Pon("TipoGasto", "CO");
    e.SalidaConcepto();
    Pon("Cliente", "40000009");
    EXPECT_EQ(e.EditProveedor()->currentText(), QStringLiteral("HOMONIMO SL"));
    e.SalidaCliente();
    EXPECT_EQ(D().FieldByName("Concepto")->AsString(), "COMPRA AL HOMONIMO");
    EXPECT_EQ(Valor("ClasedeIVA"), 2);
    Salir(e);
  });
}

TEST_F(EditFacturas, ARowWithoutVATCanBeCountedAsAnInvoice) {
  // An income concept without VAT of the user's own.
  TQuarixTable& conceptos = DM->Conceptos;
  conceptos.Open();
  conceptos.Append();
  conceptos.FieldByName("Codigo")->SetAsString("IX");
  conceptos.FieldByName("Descripcion")->SetAsString("Ingresos exentos");
  conceptos.FieldByName("Tipo")->SetAsString("I");
  conceptos.FieldByName("IVA")->SetAsBoolean(false);
  conceptos.Post();
  struct Caso {
    const char* tipo;
    const char* concepto;
    const char* descripcion;
    const char* libro;
  };
  for (const Caso& c :
       {Caso{"G", "SS", "SEGURO AUTONOMO", "S"}, Caso{"I", "IX", "CURSO EXENTO", "R"}}) {
    Entrada(c.tipo, [&](TFormEditFacturas& e) {
      Pon("TipoGasto", c.concepto);
      e.SalidaConcepto();
      EXPECT_FALSE(e.PanelIVA()->isVisible()) << c.concepto;
      ASSERT_TRUE(e.CheckBoxFactura()->isVisible()) << c.concepto;
      D().FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 6, 3));
      Pon("Concepto", c.descripcion);
      Pon("Base1", 300.0);
      Click(e.CheckBoxFactura());
      EXPECT_TRUE(e.CheckBoxFactura()->isChecked());
      Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
      Salir(e);
    });
    ASSERT_TRUE(D().Locate("Concepto", db::Variant(std::string(c.descripcion)), 0)) << c.concepto;
    EXPECT_EQ(D().FieldByName("TipoIVA")->AsString(), c.libro) << c.concepto;
    EXPECT_TRUE(D().FieldByName("EsFactura")->AsBoolean()) << c.concepto;
    EXPECT_EQ(C(Valor("Total")), 30000) << c.concepto;
  }
}

TEST_F(EditFacturas, NewRowsOfAPastYearStartOnADateTheYearAccepts) {
  TFechaPropuesta::Olvida();
  TSystemServices s = SetSystemServices({});
  TSystemServices tarde = s;
  tarde.now = [] { return Fecha(2026, 2, 1) + 0.4; };
  SetSystemServices(tarde);
  Entrada("G", [&](TFormEditFacturas& e) {
    // Nothing entered yet in this run: the year's last day.
    EXPECT_EQ(D().FieldByName("Fecha")->AsDateTime(), Fecha(2024, 12, 31));
    Cabecera(e, Fecha(2024, 4, 20), "PAS-1");
    Pon("IVA1", 21.0);
    Pon("Base1", 10.0);
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
    // The next row starts on the date of the one just stored.
    EXPECT_EQ(D().FieldByName("Fecha")->AsDateTime(), Fecha(2024, 4, 20));
    Salir(e);
  });
  // So does the next window's.
  Entrada("G", [&](TFormEditFacturas& e) {
    EXPECT_EQ(D().FieldByName("Fecha")->AsDateTime(), Fecha(2024, 4, 20));
    Salir(e);
  });
  SetSystemServices(s);
  TFechaPropuesta::Olvida();
  // Inside the year, today.
  Entrada("G", [&](TFormEditFacturas& e) {
    EXPECT_EQ(D().FieldByName("Fecha")->AsDateTime(), Fecha(2024, 5, 17));
    Salir(e);
  });
}

TEST_F(EditFacturas, TheWindowIsLaidOutForBothHeights) {
  // Kept beside the test program, in the build folder, for review.
  const QString carpeta = QCoreApplication::applicationDirPath();
  Entrada("G", [&](TFormEditFacturas& e) {
    Cabecera(e, Fecha(2024, 2, 1), "P-1");
    Pon("Base1", 100.0);
    Pon("IVA1", 21.0);
    Pon("Retencion", 15.0);
    e.Calcula();
    EXPECT_TRUE(GrabToPng(&e, carpeta + QStringLiteral("/form_edit_facturas_ie.png")));
    e.Paginas()->setCurrentIndex(1);
    EXPECT_TRUE(GrabToPng(&e, carpeta + QStringLiteral("/form_edit_facturas_vtos.png")));
    e.Paginas()->setCurrentIndex(0);
    Pon("TipoGasto", "SS");
    e.SalidaConcepto();
    EXPECT_TRUE(GrabToPng(&e, carpeta + QStringLiteral("/form_edit_facturas_ss.png")));
    Salir(e);
  });
}

// The keyboard follows the screen in each kind of row: Tab goes row by row,
// each from left to right, so a user who types date, number and concept in
// the order they see them fills those fields. The numbered order is kept
// beside the test program to look at.
TEST_F(EditFacturas, TabFollowsTheScreenInEveryKindOfRow) {
  const QString carpeta = QCoreApplication::applicationDirPath();
  // The investment good's concept carries VAT: no single amount. A concept
  // without VAT, chosen once the form is up, lays it out again.
  const struct {
    const char* tipo;
    const char* concepto;
    const char* campos;
  } casos[] = {
      {"I", "", "EditTipo EditFecha EditProveedor EditFactura EditConcepto EditImporte"},
      {"G", "", "EditTipo EditFecha EditProveedor EditFactura EditConcepto EditImporte"},
      {"B", "", "EditTipo EditFecha EditProveedor EditFactura EditConcepto"},
      {"G", "SS", "EditTipo EditFecha EditConcepto EditImporte"},
      {"G", "CO", "EditTipo EditFecha EditProveedor EditFactura EditConcepto"},
  };
  for (const auto& c : casos) {
    const std::string nombre = std::string(c.tipo) + c.concepto;
    SCOPED_TRACE(nombre);
    Entrada(c.tipo, [&](TFormEditFacturas& e) {
      if (*c.concepto) {
        Pon("TipoGasto", c.concepto);
        e.SalidaConcepto();
        QCoreApplication::processEvents();
      }
      const TTabWalk walk = WalkTab(&e);
      EXPECT_EQ(walk.Mismatch().toStdString(), "");
      QStringList nombres;
      for (QWidget* w : walk.visited)
        if (QStringList{"EditTipo", "EditFecha", "EditProveedor", "EditFactura", "EditConcepto",
                        "EditImporte"}
                .contains(TabFieldName(w)))
          nombres << TabFieldName(w);
      EXPECT_EQ(nombres.join(' ').toStdString(), c.campos);
      EXPECT_TRUE(GrabTabOrder(&e, walk,
                               carpeta + QStringLiteral("/form_edit_facturas_tab_%1.png")
                                             .arg(QString::fromStdString(nombre))));
      Salir(e);
    });
  }
}

// Every amount box of the form shows the largest amount the books take
// whole, positive and negative, in the row of each layout: none is cut to
// "0.999.999.999,99".
TEST_F(EditFacturas, EveryAmountBoxShowsTheLargestAmountWhole) {
  for (const double importe : {db::kLargestAmount, -db::kLargestAmount})
    for (const char* concepto : {"", "SS"}) {
      SCOPED_TRACE(std::to_string(importe) + concepto);
      Entrada("G", [&](TFormEditFacturas& e) {
        if (*concepto) {
          Pon("TipoGasto", concepto);
          e.SalidaConcepto();
        }
        int importes = 0;
        for (int i = 0; i < D().Fields().Count(); ++i)
          if (db::TField* f = D().Fields()[i]; f->DataType() == db::ftCurrency) {
            f->SetAsFloat(importe);
            ++importes;
          }
        ASSERT_GT(importes, 10);
        ProcessEventsFor(20);
        const QStringList cortados = ClippedLineEdits(&e);
        EXPECT_TRUE(cortados.isEmpty()) << cortados.join('\n').toStdString();
        Salir(e);
      });
    }
}

// What the user met: the number typed after the date and the concept after
// it, with Tab between them, land in "Nº Factura" and "Concepto".
TEST_F(EditFacturas, ANumberAndAConceptTypedInScreenOrderLandInTheirFields) {
  Entrada("I", [&](TFormEditFacturas& e) {
    auto* fecha = FindWidget(&e, QStringLiteral("EditFecha"));
    FocusWidget(fecha);
    PressKey(Qt::Key_Tab);
    ASSERT_TRUE(FindWidget(&e, QStringLiteral("EditProveedor"))->hasFocus());
    PressKey(Qt::Key_Tab);
    ASSERT_TRUE(FindWidget(&e, QStringLiteral("EditFactura"))->hasFocus());
    for (QChar c : QStringLiteral("F-77")) PressKey(Qt::Key_unknown, Qt::NoModifier, QString(c));
    PressKey(Qt::Key_Tab);
    for (QChar c : QStringLiteral("CORRECCION ESTIMADA"))
      PressKey(c == ' ' ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier, QString(c));
    PressKey(Qt::Key_Tab);
    EXPECT_EQ(FindWidgetAs<QLineEdit>(&e, QStringLiteral("EditFactura"))->text(),
              QStringLiteral("F-77"));
    EXPECT_EQ(FindWidgetAs<QLineEdit>(&e, QStringLiteral("EditConcepto"))->text(),
              QStringLiteral("CORRECCION ESTIMADA"));
    Salir(e);
  });
}

#ifdef QUINTARAL_PANTALLA_FACTURAS
// The entry form under a real X server, taken by the screenshot helper: the
// picture has the window's size, the row without VAT takes a lower window,
// and neither is one colour. The pictures stay beside the test program.
TEST(PantallaFacturas, TheFormIsTakenAtItsOwnSizeForBothHeights) {
  for (const char* tool : {"xvfb-run", "xdotool", "import"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is not installed";
  const QString script =
      QStringLiteral(QUINTARAL_TEST_DIR) + QStringLiteral("/../../../../scripts/ui_screenshot.sh");
  QSize tamanos[2];
  int n = 0;
  for (const char* concepto : {"IE", "SS"}) {
    const QString png = QCoreApplication::applicationDirPath() +
                        QStringLiteral("/pantalla_facturas_%1.png").arg(QLatin1String(concepto));
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(script, {png, kTitulo, QStringLiteral(QUINTARAL_PANTALLA_FACTURAS),
                       QString::fromLatin1(concepto)});
    ASSERT_TRUE(run.waitForFinished(180000));
    const QString salida = QString::fromUtf8(run.readAll());
    ASSERT_EQ(run.exitCode(), 0) << salida.toStdString();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("window (\\d+) (\\d+)x(\\d+)")).match(salida);
    ASSERT_TRUE(m.hasMatch()) << salida.toStdString();
    const QImage imagen(png);
    ASSERT_FALSE(imagen.isNull());
    EXPECT_EQ(imagen.size(), QSize(m.captured(2).toInt(), m.captured(3).toInt()));
    QSet<QRgb> colores;
    for (int y = 0; y < imagen.height(); y += 4)
      for (int x = 0; x < imagen.width(); x += 4) colores.insert(imagen.pixel(x, y));
    EXPECT_GT(colores.size(), 16) << concepto;
    tamanos[n++] = imagen.size();
  }
  EXPECT_EQ(tamanos[0].width(), tamanos[1].width());
  EXPECT_LT(tamanos[1].height(), tamanos[0].height());
}
#endif

}  // namespace
}  // namespace quarix::app

#include "form_edit_facturas_test.moc"
