/*
 * Shows a read-only grid whose columns are the row dimensions followed by three sums. The
 * constructor builds the headings from DimensionesFila, creates the grid with no rows and calls
 * CalculaImportes, which does nothing, so the grid stays empty.
 */
#include "app/books/analisis/form_analisis.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/common/cabecera_ventana.h"

namespace quarix::app {

namespace {

constexpr int kIconoAnalisis = 8;

}  // namespace

QStringList TFormAnalisis::DimensionesFila() {
  return {QStringLiteral("FACTURA"), QStringLiteral("DESCRIPCION"), QStringLiteral("NombreFamilia"),
          QStringLiteral("NombreEmpleado")};
}

TFormAnalisis::TFormAnalisis(QWidget* padre)
    : TForm(QStringLiteral("TFormAnalisis"), QStringLiteral("FormAnalisis"), padre) {
  SetCaption(QStringLiteral("Análisis Multidimensional de Datos"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(
      CreaCabecera(this, QStringLiteral("Análisis Multidimensional de Datos"), kIconoAnalisis));
  QStringList cabeceras = DimensionesFila();
  // The sums the cube would show beside the dimensions.
  cabeceras << QStringLiteral("PRECIO") << QStringLiteral("UNIDADES") << QStringLiteral("TOTAL");
  // The column count comes from the heading list, so a dimension added to DimensionesFila gets its
  // column without a change here.
  rejilla_ = new QTableWidget(0, static_cast<int>(cabeceras.size()), this);
  rejilla_->setObjectName(QStringLiteral("HierCubeGrid1"));
  rejilla_->setHorizontalHeaderLabels(cabeceras);
  rejilla_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rejilla_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  lay->addWidget(rejilla_, 1);
  resize(760, 480);
  CalculaImportes();
}

}  // namespace quarix::app
