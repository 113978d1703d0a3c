/*
 * Lists the tax types in a grid and edits one row at a time in a modal form. Browser and editor
 * both work on DM->Impuestos, so the row that the browser appends or puts in edit mode is the one
 * the editor's controls write to. DM must exist before either is built.
 */
#include "app/books/auxiliares/form_impuestos.h"

#include <QFormLayout>

#include "app/books/auxiliares/dlg_report_impuestos.h"
#include "app/books/common/form_edicion.h"
#include "app/data/tdm.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/db_edit.h"

namespace quarix::app {

namespace {

constexpr int kIconoImpuestos = 10;

}  // namespace

TFormEditImpuestos::TFormEditImpuestos(QWidget* padre)
    : TFormEditAuxiliar(QStringLiteral("TFormEditImpuestos"), QStringLiteral("FormEditImpuestos"),
                        QStringLiteral("Impuestos"), kIconoImpuestos, &DM->Impuestos, padre) {
  codigo_ = AnadeEdit("EditCodigo", QStringLiteral("Código:"), "Codigo", 50);
  codigo_->setMaximumWidth(60);
  codigo_->SetCharCase(TEditCharCase::ecUpperCase);
  descripcion_ = AnadeEdit("EditDescripcion", QStringLiteral("Descripción:"), "Descripcion", 240);
  // AnadeEdit makes plain text edits only, so the two rates get their calculator edits here, on
  // the same source and in the same form layout.
  auto calc = [this](const char* nombre, const QString& etiqueta, const char* campo) {
    auto* c = new TDBCalcEdit(this);
    c->setObjectName(QString::fromLatin1(nombre));
    // A rate of 0 reads 0, not 0,00.
    c->SetDisplayFormat(QStringLiteral("0.##"));
    c->SetDataSource(Fuente());
    c->SetDataField(QString::fromLatin1(campo));
    c->setMaximumWidth(100);
    Campos()->addRow(etiqueta, c);
    return c;
  };
  iva_ = calc("EditIVA", QStringLiteral("I.V.A. "), "IVA");
  recargo_ = calc("EditRecargo", QStringLiteral("Recargo"), "Recargo");
  SetCampoClave(codigo_, descripcion_);
  // Only the code and the description are required; no check is registered for the rates.
  ExigeTexto("Codigo", QStringLiteral("Por favor, introduzca el Código."), codigo_);
  ExigeTexto("Descripcion", QStringLiteral("Por favor, introduzca la descripción."), descripcion_);
}

TFormImpuestos::TFormImpuestos(QWidget* padre)
    : TFormTablaAuxiliar(QStringLiteral("TFormImpuestos"), QStringLiteral("FormImpuestos"),
                         QStringLiteral("Impuestos"), kIconoImpuestos, padre) {
  UsaTablaCompartida(DM->Impuestos, DM->DS_Impuestos);
  // The final true passes the grid to ConectaRejilla instead of just making it read-only.
  Columnas({{"Codigo", 8, QStringLiteral("Código"), true},
            {"Descripcion", 30, QStringLiteral("Descripción"), true},
            {"IVA", 10, QStringLiteral("I.V.A."), true},
            {"Recargo", 10, QStringLiteral("Recargo"), true}},
           true);
  AnadeImprimirSalir();
}

// No table is passed: the editor binds itself to the same shared table that the constructor gave
// to UsaTablaCompartida, and the two must stay the same.
std::unique_ptr<TFormEditAuxiliar> TFormImpuestos::CreaEditor() {
  return std::make_unique<TFormEditImpuestos>(this);
}

void TFormImpuestos::Imprimir() {
  TDlgReportImpuestos dialogo(this);
  dialogo.ShowModal();
}

}  // namespace quarix::app
