// The net-income window offscreen: the quarter grid and the year summary
// read cell by cell (text, colour, bold), the "Acumulado" label, the zero
// lines and the recomputation after an activity-filter change.
#include "app/taxes/rendimiento/form_rendimiento.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

#include "app/taxes/rendimiento/registro_rendimiento.h"
#include "libro_d.h"
#include "platform/report/report_printer.h"
#include "platform/report/writers.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/testing/widget_driver.h"
#include "support/listado_pdf.h"
#include "tests/support/capturas.h"

namespace quarix::app {
namespace {

class FormRendimientoTest : public prueba::RaizRendimiento {
 protected:
  // The row of the grid whose first cell reads the text, or -1.
  static int Fila(QTableWidget* g, const QString& texto) {
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, 0) != nullptr && g->item(r, 0)->text() == texto) return r;
    return -1;
  }
  static QString Celda(QTableWidget* g, int r, int c) {
    return g->item(r, c) != nullptr ? g->item(r, c)->text() : QString();
  }
  // The window as shown once its pending layout has run: the scroll bars of
  // a grid just brought forward are shown by posted events that post more.
  static void Imagen(QWidget* w, const char* nombre) {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(GrabToPng(w, prueba::RutaCaptura(QString::fromUtf8(nombre))));
  }
};

TEST_F(FormRendimientoTest, OpensOnTheYearSummaryAndShowsTheQuarters) {
  LibroD();
  RegistraVentanasRendimiento();
  std::unique_ptr<TForm> creada(CreateForm(QStringLiteral("TFormRendimiento"), nullptr));
  auto* f = dynamic_cast<TFormRendimiento*>(creada.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Caption(), QStringLiteral("Determinación del Rendimiento Neto"));
  f->show();
  EXPECT_EQ(f->TabControl()->currentIndex(), 4);
  EXPECT_EQ(f->LabelAcumulado()->text(), QStringLiteral("Saldos Trimestrales"));
  QTableWidget* a = f->GridAnual();
  int r = Fila(a, QStringLiteral("Rendimiento Neto (Ingresos-Gastos):"));
  ASSERT_GE(r, 0);
  EXPECT_EQ(Celda(a, r, 1), QStringLiteral("2.916,50"));
  EXPECT_EQ(Celda(a, r, 3), QStringLiteral("-4.810,00"));
  EXPECT_EQ(Celda(a, r, 5), QStringLiteral("-654,50"));
  EXPECT_TRUE(a->item(r, 5)->font().bold());  // TOTAL always bold
  r = Fila(a, QStringLiteral("TOTAL INGRESOS"));
  ASSERT_GE(r, 0);
  EXPECT_EQ(a->item(r, 0)->foreground().color(), QColor(0, 0, 128));
  Imagen(f, "rendimiento_anual.png");

  f->CheckBoxAcumulado()->setChecked(true);
  EXPECT_EQ(f->LabelAcumulado()->text(), QStringLiteral("Saldos Acumulados"));
  r = Fila(a, QStringLiteral("Rendimiento Neto (Ingresos-Gastos):"));
  EXPECT_EQ(Celda(a, r, 5), QStringLiteral("-430,00"));
  EXPECT_EQ(f->TituloInforme(), QStringLiteral("Ejercicio Completo (Acumulado)"));

  f->TabControl()->setCurrentIndex(1);
  QTableWidget* g = f->Grid();
  r = Fila(g, QStringLiteral("Gastos de difícil justificación (5%)"));
  ASSERT_GE(r, 0);
  EXPECT_EQ(Celda(g, r, 1), QStringLiteral("224,50"));
  EXPECT_EQ(g->item(r, 0)->foreground().color(), QColor(255, 0, 0));
  EXPECT_FALSE(g->item(r, 0)->font().bold());
  r = Fila(g, QStringLiteral("20% Sobre R. Neto"));
  EXPECT_EQ(Celda(g, r, 1), QStringLiteral("853,10"));
  r = Fila(g, QStringLiteral("TOTAL INGRESOS"));
  EXPECT_TRUE(g->item(r, 0)->font().bold());
  EXPECT_EQ(g->item(r, 0)->foreground().color(), QColor(0, 0, 255));
  Imagen(f, "rendimiento_trimestre.png");

  f->TabControl()->setCurrentIndex(2);
  EXPECT_GE(Fila(g, QStringLiteral("Otros ingresos")), 0);
  f->CheckBoxCero()->setChecked(false);
  EXPECT_EQ(Fila(g, QStringLiteral("Otros ingresos")), -1);
  EXPECT_GE(Fila(g, QStringLiteral(" * * GASTOS * * ")), 0);
  r = Fila(g, QStringLiteral("Rendimiento Neto (Ingresos-Gastos):"));
  EXPECT_EQ(Celda(g, r, 1), QStringLiteral("-320,00"));
}

TEST_F(FormRendimientoTest, PrintsTheQuarterAndTheSummaryWithTheirTitles) {
  LibroD();
  TFormRendimiento f;
  f.show();
  const std::string pdf = folder.File("rendimiento.pdf");
  // The preview shows the pages; here they are written to a PDF and read.
  const auto previo = quintaral::report::SetPreviewerFactory(
      [&](quintaral::report::TReport& r, std::vector<quintaral::report::TPage> p) {
        QFile out(QString::fromStdString(pdf));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        quintaral::report::WritePdf(r, p, out);
      });
  f.BtnImprimirClick();
  auto paginas = prueba::TextoPaginasPdf(pdf);
  ASSERT_FALSE(paginas.empty());
  EXPECT_NE(paginas[0].find("Ejercicio Completo (No Acumulado)"), std::string::npos);
  EXPECT_NE(paginas[0].find("Trimestre 4º"), std::string::npos);
  EXPECT_NE(paginas[0].find("-4.810,00"), std::string::npos);
  EXPECT_EQ(paginas[0].find("-654,50"), std::string::npos);  // no TOTAL column
  if (const char* c = std::getenv("QUINTARAL_KEEP_PICTURES"))
    std::filesystem::copy_file(pdf, std::string(c) + "/rendimiento_anual.pdf",
                               std::filesystem::copy_options::overwrite_existing);

  f.TabControl()->setCurrentIndex(0);
  f.BtnImprimirClick();
  quintaral::report::SetPreviewerFactory(previo);
  paginas = prueba::TextoPaginasPdf(pdf);
  ASSERT_FALSE(paginas.empty());
  EXPECT_NE(paginas[0].find("Primer Trimestre"), std::string::npos);
  EXPECT_EQ(paginas[0].find("(No Acumulado)"), std::string::npos);
  EXPECT_NE(paginas[0].find("2.916,50"), std::string::npos);
}

TEST_F(FormRendimientoTest, AnActivityFilterChangeRecomputesTheShownTab) {
  LibroD();
  TFormRendimiento f;
  f.show();
  f.TabControl()->setCurrentIndex(0);
  QTableWidget* g = f.Grid();
  EXPECT_EQ(Celda(g, Fila(g, QStringLiteral("TOTAL INGRESOS")), 1), QStringLiteral("5.250,00"));
  // A filter that leaves no activity's rows: the main window calls the
  // window through its interface.
  dm->FiltroActividad = "(Actividad=9)";
  dm->FiltroActividadActivo = true;
  static_cast<IVentanaRefrescable&>(f).TabControlChange();
  EXPECT_EQ(Celda(g, Fila(g, QStringLiteral("TOTAL INGRESOS")), 1), QStringLiteral("0,00"));
  dm->FiltroActividadActivo = false;
}

// The stock row another window changed since the data module read it is
// the one counted, and the window's buttons carry the program's glyphs.
TEST_F(FormRendimientoTest, OpensOnTheStockAsStoredAndItsButtonsCarryTheirPictures) {
  LibroD();
  prueba::TExistencias e;
  e.iniciales = 1000;
  e.trimestres = {2000, 2000, 2000};
  e.finales = 2000;
  prueba::FijaExistencias(*dm, 1, e);
  e.trimestres = {4000, 4000, 4000};
  e.finales = 4000;
  prueba::FijaExistencias(*dm, 1, e, false);
  TFormRendimiento f;
  f.show();
  QTableWidget* a = f.GridAnual();
  const int r = Fila(a, QStringLiteral("+/- Variación existencias"));
  ASSERT_GE(r, 0);
  EXPECT_EQ(Celda(a, r, 1), QStringLiteral("-3.000,00"));
  for (const char* nombre : {"BtnImprimir", "NavigatorButton1"}) {
    auto* boton = FindWidgetAs<QToolButton>(&f, QString::fromLatin1(nombre));
    ASSERT_NE(boton, nullptr) << nombre;
    EXPECT_FALSE(boton->icon().pixmap(16, 16).isNull()) << nombre;
  }
}

}  // namespace
}  // namespace quarix::app
