/*
 * Maintains the table of amortization kinds, with one tab per regime. The window shows the shared
 * TiposAmortizacion table and narrows it with a filter that follows the tab, while its editor
 * works on the same table through data-aware controls. The filter belongs to the table and not to
 * the window, so it is lifted when the window is destroyed and set again after the print dialog.
 */
#include "app/books/auxiliares/form_amortizaciones.h"

#include <QFormLayout>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/books/auxiliares/dlg_report_tipos_amortizacion.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_spin_image.h"

namespace quarix::app {

namespace {

constexpr int kIconoAmortizaciones = 6;
// In the order of the tabs, because AplicaFiltroPestana uses the tab number as the index.
const char* const kRegimenes[] = {"OBJ", "EDS"};

}  // namespace

TFormEditAmortizaciones::TFormEditAmortizaciones(QWidget* padre)
    : TFormEditAuxiliar(QStringLiteral("TFormEditAmortizaciones"),
                        QStringLiteral("FormEditAmortizaciones"),
                        QStringLiteral("Tabla de Amortizaciones"), kIconoAmortizaciones,
                        &DM->TiposAmortizacion, padre) {
  elemento_ = AnadeEdit("EditElemento", QStringLiteral("Elemento Patrimonial:"), "Elemento", 420);
  regimen_ = new TDBRadioGroup(this);
  regimen_->setObjectName(QStringLiteral("RadioRegimen"));
  regimen_->setTitle(QStringLiteral(" Régimen "));
  regimen_->SetItems(
      {QStringLiteral("Estimación Objetiva"), QStringLiteral("Estimación Directa Simplificada")});
  // The values pair with the captions above by position; the field holds the short code, not the
  // caption.
  regimen_->SetValues({QStringLiteral("OBJ"), QStringLiteral("EDS")});
  regimen_->SetDataSource(Fuente());
  regimen_->SetDataField(QStringLiteral("Regimen"));
  Campos()->addRow(regimen_);
  auto spin = [this](const char* nombre, const QString& etiqueta, const char* campo) {
    auto* s = new TDBSpinEdit(this);
    s->setObjectName(QString::fromLatin1(nombre));
    s->SetBounds(0, 100);
    s->SetIncrement(1);
    s->SetDataSource(Fuente());
    s->SetDataField(QString::fromLatin1(campo));
    s->setMaximumWidth(80);
    Campos()->addRow(etiqueta, s);
    return s;
  };
  coeficiente_ = spin("SpinCoeficiente", QStringLiteral("Coeficiente Máximo:"), "Coeficiente");
  periodo_ = spin("SpinPeriodo", QStringLiteral("Período Máximo:"), "Periodo");
  SetCampoClave(nullptr, elemento_);
  ExigeTexto("Elemento",
             QStringLiteral("Por favor, introduzca el nombre del elemento patrimonial."),
             elemento_);
  // The condition is true when the value is missing, and zero counts as missing. The spins accept
  // 0 as their lower bound and NuevaFila starts both fields there, so these two checks are what
  // tells an unfilled row from a complete one.
  AnadeComprobacion(
      {[] { return DM->TiposAmortizacion.FieldByName("Coeficiente")->AsInteger() == 0; },
       QStringLiteral("Por favor, introduzca el coeficiente máximo."), coeficiente_});
  AnadeComprobacion({[] { return DM->TiposAmortizacion.FieldByName("Periodo")->AsInteger() == 0; },
                     QStringLiteral("Por favor, introduzca el período máximo."), periodo_});
}

TFormAmortizaciones::TFormAmortizaciones(QWidget* padre)
    : TFormTablaAuxiliar(QStringLiteral("TFormAmortizaciones"),
                         QStringLiteral("FormAmortizaciones"),
                         QStringLiteral("Tabla de Amortizaciones"), kIconoAmortizaciones, padre) {
  pestanas_ = new QTabBar(this);
  pestanas_->setObjectName(QStringLiteral("TabRegimen"));
  pestanas_->addTab(QStringLiteral(" Estimación Objetiva"));
  pestanas_->addTab(QStringLiteral(" Estimación Directa Simplificada"));
  Cuerpo()->insertWidget(0, pestanas_);
  UsaTablaCompartida(DM->TiposAmortizacion, DM->DS_TiposAmortizacion);
  Columnas({{"Elemento", 60, QStringLiteral("Elemento"), true},
            {"Coeficiente", 12, QStringLiteral("Coeficiente"), true},
            {"Periodo", 10, QStringLiteral("Periodo"), true}},
           true);
  AnadeImprimirSalir();
  // The tabs were added before the signal is connected, so the filter of the first one is applied
  // by hand; later changes arrive through the connection.
  AplicaFiltroPestana();
  connect(pestanas_, &QTabBar::currentChanged, this, [this] { AplicaFiltroPestana(); });
}

TFormAmortizaciones::~TFormAmortizaciones() {
  // The fixed-assets editor looks kinds of both regimes up in this table.
  TQuarixTable& t = DM->TiposAmortizacion;
  RunDataAction([&t] {
    t.SetFilteredProperty(false);
    t.SetFilter(std::string());
  });
}

void TFormAmortizaciones::AplicaFiltroPestana() {
  TQuarixTable& t = DM->TiposAmortizacion;
  // Any index but 1 counts as the first tab, even the -1 that Qt gives when no tab is current, so
  // the array is not read out of bounds. Tab 1 gives Regimen='EDS'.
  const int i = pestanas_->currentIndex() == 1 ? 1 : 0;
  RunDataAction([&] {
    t.SetFilter(std::string("Regimen='") + kRegimenes[i] + "'");
    t.SetFilteredProperty(true);
    t.First();
  });
}

std::unique_ptr<TFormEditAuxiliar> TFormAmortizaciones::CreaEditor() {
  return std::make_unique<TFormEditAmortizaciones>(this);
}

// The table must already be in insert or edit state, since field values can only be assigned then.
// Nothing is posted here.
void TFormAmortizaciones::NuevaFila() {
  TQuarixTable& t = DM->TiposAmortizacion;
  t.FieldByName("Regimen")->SetAsString("OBJ");
  t.FieldByName("Coeficiente")->SetAsInteger(0);
  t.FieldByName("Periodo")->SetAsInteger(0);
}

void TFormAmortizaciones::Imprimir() {
  TDlgReportTiposAmortizacion dialogo(this);
  dialogo.ShowModal();
  // Printing clears the filter of the shared table, which would leave both regimes in the grid. It
  // is put back even if the dialog was cancelled, and the grid returns to the first row.
  AplicaFiltroPestana();
}

}  // namespace quarix::app
