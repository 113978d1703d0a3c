/*
 * Lets the user choose one of two books and a period, then fills a set of lines from the matching
 * rows and reports them on screen or on paper. The derived dialogs pass in their names, title and
 * a TLibros, whose pairs are indexed by the chosen radio button. The constructor creates the line
 * source, and Imprime uses it in a fixed order: select, fill, print, delete the lines, release.
 */
#include "app/books/diario/dlg_report_libro.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/books/diario/informe_libro.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/date_edit.h"

namespace quarix::app {

namespace {

constexpr int kIconoDiario = 1;

}  // namespace

TDlgReportLibro::TDlgReportLibro(const QString& clase, const QString& nombre, const QString& titulo,
                                 const TLibros& libros, QWidget* padre)
    : TDlgListado(clase, nombre, titulo, kIconoDiario, padre), libros_(libros) {
  libro_ = new TRadioGroup(this);
  libro_->setObjectName(QStringLiteral("RadioLibro"));
  libro_->setTitle(QStringLiteral(" Libro "));
  libro_->SetItems({libros.eleccion[0], libros.eleccion[1]});
  libro_->SetItemIndex(0);
  Cuerpo()->addWidget(libro_);

  auto* periodo = new QGroupBox(QStringLiteral(" Período "), this);
  auto* fp = new QFormLayout(periodo);
  desde_ = new TDatePicker(periodo);
  desde_->setObjectName(QStringLiteral("EditDesdeFecha"));
  hasta_ = new TDatePicker(periodo);
  hasta_->setObjectName(QStringLiteral("EditHastaFecha"));
  fp->addRow(QStringLiteral("Desde Fecha:"), desde_);
  fp->addRow(QStringLiteral("Hasta Fecha:"), hasta_);
  Cuerpo()->addWidget(periodo);

  separador_ = new QCheckBox(
      QStringLiteral("Imprimir separador de líneas ------------------------------------"), this);
  separador_->setObjectName(QStringLiteral("CheckSeparador"));
  Cuerpo()->addWidget(separador_);

  RunDataAction([&] {
    // If this throws, lineas_ stays null and Imprime later returns without printing. When Extremos
    // finds no dates, the pickers keep their initial ones.
    lineas_ = std::make_unique<TLineasLibro>(libros.campoConcepto == "NombreGasto");
    TDateTime primera = 0, ultima = 0;
    if (lineas_->Extremos(primera, ultima)) {
      desde_->SetDate(primera);
      hasta_->SetDate(ultima);
    }
  });
}

TDlgReportLibro::~TDlgReportLibro() = default;

void TDlgReportLibro::Imprime(bool pantalla) {
  // A date left empty or mistyped is said before anything is selected.
  const TDateTime desde = desde_->Date(), hasta = hasta_->Date();
  if (FechaVacia(desde)) {
    desde_->setFocus();
    return;
  }
  if (FechaVacia(hasta)) {
    hasta_->setFocus();
    return;
  }
  if (!lineas_) return;  // the book could not be opened; that was said
  // Anything but 1, including -1 for no choice, falls back to the first book, so n is a valid
  // index into the pairs.
  const int n = libro_->ItemIndex() == 1 ? 1 : 0;
  TLineasLibro& l = *lineas_;
  int filas = 0;
  {
    // The inner block ends reloj before a notice or the report is shown.
    THourglass reloj;
    const bool hecho = RunDataAction([&] {
      l.Selecciona(libros_.libro[n], desde, hasta);
      // An empty selection skips the filling and leaves filas at 0, which leads to the
      // empty-listing notice below.
      if (!l.Diario().IsEmpty()) filas = l.RellenaDataSet();
    });
    if (!hecho) {
      // Releasing is a separate action because the failed one stopped midway. The dialog stays
      // open for another try.
      RunDataAction([&] { l.Libera(); });
      return;
    }
  }
  if (filas == 0) {
    AvisoListadoVacio(this);
  } else {
    DM->ReposicionaEmpresaActiva();
    TOpcionesInformeLibro o;
    o.titulo = libros_.titulo[n];
    o.empresaPeriodo = "Empresa: " + DM->Empresas.FieldByName("NOMBRE")->AsString() +
                       "  Período: " + desde_->Text().toStdString() + " a " +
                       hasta_->Text().toStdString();
    o.nif = "NIF: " + DM->NIFEmpresa;
    o.tituloConcepto = libros_.concepto[n];
    o.campoConcepto = libros_.campoConcepto;
    o.formatoImporte = DM->FormatoImporte;
    o.separador = separador_->isChecked();
    o.pieCompletoEnUltima = libros_.pieCompletoEnUltima;
    quintaral::report::TReport informe;
    // The pipeline holds a pointer to the line source, so the lines may be deleted only after
    // ImprimeInforme has returned.
    quintaral::report::TDataSetPipeline lineas("Lineas", "Lineas", &l.FuenteLineas());
    informe.AddPipeline(&lineas);
    DisenaInformeLibro(informe, "Lineas", o);
    ImprimeInforme(informe, pantalla);
  }
  RunDataAction([&] {
    l.BorraLineas();
    l.Libera();
  });
  SetModalResult(mrOk);
}

}  // namespace quarix::app
