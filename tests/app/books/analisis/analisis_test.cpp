// The analysis window: registered, modal, an empty grid headed by the row
// dimensions; and the cash-flow window registered beside it.
#include <QHeaderView>
#include <QTableWidget>

#include "app/books/analisis/form_analisis.h"
#include "app/books/analisis/registro_analisis.h"
#include "platform/ui/form_registry.h"
#include "tests/support/capturas.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

// Opens the analysis window the way the program does, by class name through the form registry, and
// inspects it while it is modal. The registration call must come first, since CreateForm finds
// only registered classes. The same call also registers the cash-flow window, which is created but
// not shown.
class Analisis : public prueba::RaizPrueba {};

TEST_F(Analisis, TheRegistryOpensAModalWindowWithAnEmptyGridOfTheRowDimensions) {
  RegistraVentanasAnalisis();
  EXPECT_TRUE(FormClassRegistered(QStringLiteral("TFormCashFlow")));
  ASSERT_TRUE(FormClassRegistered(QStringLiteral("TFormAnalisis")));
  std::unique_ptr<TForm> f(CreateForm(QStringLiteral("TFormAnalisis")));
  ASSERT_NE(f, nullptr);
  // Set from inside the dialog handler, so it also proves that the handler ran.
  bool modal = false;
  script.AnswerDialog(QStringLiteral("Análisis Multidimensional de Datos"), [&](TForm& v) {
    modal = v.IsModal();
    auto* rejilla = FindWidgetAs<QTableWidget>(&v, QStringLiteral("HierCubeGrid1"));
    ASSERT_NE(rejilla, nullptr);
    EXPECT_EQ(rejilla->rowCount(), 0);
    QStringList cabeceras;
    // Headers are collected by column, which lets the test require every row dimension without
    // fixing the order, except that FACTURA comes first.
    for (int c = 0; c < rejilla->columnCount(); ++c)
      cabeceras << rejilla->horizontalHeaderItem(c)->text();
    for (const QString& d : TFormAnalisis::DimensionesFila()) EXPECT_TRUE(cabeceras.contains(d));
    EXPECT_EQ(cabeceras.first(), "FACTURA");
    v.resize(760, 480);
    EXPECT_TRUE(GrabToPng(&v, prueba::RutaCaptura("analisis.png")));
  });
  // The handler presses no button, so the window ends with mrCancel.
  EXPECT_EQ(f->ShowModal(), mrCancel);
  EXPECT_TRUE(modal);
  std::unique_ptr<TForm> cash(CreateForm(QStringLiteral("TFormCashFlow")));
  ASSERT_NE(cash, nullptr);
  EXPECT_EQ(cash->Name(), "FormCashFlow");
}

}  // namespace
}  // namespace quarix::app
