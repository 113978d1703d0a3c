// Every editor of the books, opened to add a row on the example year, is
// walked with the Tab key: the keyboard must reach the fields in the order
// the eye reads them. Each walk is painted with its numbered order beside
// the test's temporary folder (and in QUINTARAL_KEEP_PICTURES when set).
#include <QCoreApplication>
#include <QDir>

#include "app/books/common/form_edicion.h"
#include "app/books/registro_libros.h"
#include "app/common/ventanas_registradas.h"
#include "platform/ui/form_registry.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/paginas_tab.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

class OrdenTabEditores : public prueba::RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    prueba::CargaEjemplo2024(*dm);
    RegistraVentanasLibros();
  }
};

// Editors of the books are every registered class named TFormEdit*; the
// list is taken from the registry so that a new editor is walked too.
QStringList Editores() {
  QStringList r;
  for (const QString& c : RegisteredFormClasses())
    if (c.startsWith(QStringLiteral("TFormEdit"))) r << c;
  r.sort();
  return r;
}

TEST_F(OrdenTabEditores, TabFollowsTheScreenInEveryEditorOfTheBooks) {
  const QStringList clases = Editores();
  ASSERT_GE(clases.size(), 10) << clases.join(' ').toStdString();
  for (const QString& clase : clases) {
    SCOPED_TRACE(clase.toStdString());
    // The periodic incomes need a cash client, which the editor creates
    // and announces the first time it opens.
    if (clase == QStringLiteral("TFormEditIngresos"))
      script.AnswerMessage(QStringLiteral("Atención"),
                           QStringLiteral("El programa ha creado de forma automática la cuenta "
                                          "430.00000 <Clientes Varios Contado>"),
                           mrOk);
    std::unique_ptr<TForm> f(CreateForm(clase));
    ASSERT_TRUE(f);
    auto* editor = dynamic_cast<TFormEdicion*>(f.get());
    ASSERT_TRUE(editor) << "not an editor of the books";
    db::TDataSet* tabla = editor->Tabla();
    if (tabla && tabla->State() == db::dsBrowse) tabla->Append();
    f->setProperty(kPropAlta, true);
    f->show();
    ProcessEventsFor(20);
    // Each page of the editor's tabs is walked as the user sees it.
    prueba::RecorrePaginasConTab(f.get(), clase, QDir(temp.path()));
    f->hide();
    f.reset();
    if (tabla && tabla->State() != db::dsBrowse) tabla->Cancel();
  }
}

}  // namespace
}  // namespace quarix::app
