/*
 * Shows the access log in a read-only grid, with a navigator for moving, printing and closing, and
 * a row of tabs below that picks the sort order. Grid and navigator share DM->DS_Accesos, and a
 * tab change only switches the index of DM->Accesos. Printing opens the listing dialog, which
 * works on a table of its own.
 */
#include "app/access/form_accesos.h"

#include <QTabBar>
#include <QVBoxLayout>
#include <memory>

#include "app/common/cabecera_ventana.h"
#include "app/data/tdm.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

namespace {
// One index per tab, in the order the tabs are added; TabChange uses the tab number as the
// position here.
const char* const kIndices[] = {"HoraEntrada", "Usuario", "Acceso"};
}

TFormAccesos::TFormAccesos(QWidget* parent)
    : TForm(QStringLiteral("TFormAccesos"), QStringLiteral("FormAccesos"), parent) {
  SetCaption(QStringLiteral("Control de accesos al programa"));
  SetFreeOnClose(true);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Control de accesos al programa"), 29));
  TQuarixTable& a = DM->Accesos;
  // Matches the first tab. The tab signal is connected after the tabs exist, so TabChange does not
  // run during construction and the order has to be set here.
  a.SetIndexName("HoraEntrada");
  a.Refresh();
  grid_ = new TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetDataSource(&DM->DS_Accesos);
  grid_->SetColumns({{QStringLiteral("Usuario"), 30, QStringLiteral("Usuario")},
                     {QStringLiteral("HoraEntrada"), 18, QStringLiteral("Hora Entrada")},
                     {QStringLiteral("HoraSalida"), 18, QStringLiteral("Hora Salida")},
                     {QStringLiteral("Equipo"), 30, QStringLiteral("Equipo")},
                     {QStringLiteral("WindowsUser"), 30, QStringLiteral("Usuario del sistema")},
                     {QStringLiteral("Informe"), 50, QStringLiteral("Informe")},
                     {QStringLiteral("Acceso"), 15, QStringLiteral("Acceso")}});
  grid_->SetReadOnly(true);
  lay->addWidget(grid_);
  navegador_ = new TDBNavigator(this);
  navegador_->setObjectName(QStringLiteral("DBNavigator1"));
  navegador_->SetDataSource(&DM->DS_Accesos);
  navegador_->SetVisibleButtons(
      {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast});
  navegador_->AddButton(QStringLiteral("BtnImprimir"), QStringLiteral("Imprimir"),
                        QStringLiteral("Imprimir"), [] {
                          std::unique_ptr<TForm> r(CreateForm(QStringLiteral("TDlgReportAccesos")));
                          if (r) r->ShowModal();
                        });
  navegador_->AddButton(QStringLiteral("BtnCerrar"), QStringLiteral("Cerrar"),
                        QStringLiteral("Cerrar"), [this] { Close(); });
  lay->addWidget(navegador_);
  orden_ = new QTabBar(this);
  orden_->setObjectName(QStringLiteral("TabSet1"));
  orden_->addTab(QStringLiteral(" Hora de Entrada "));
  orden_->addTab(QStringLiteral(" Usuario "));
  orden_->addTab(QStringLiteral(" Acceso Autorizado / Denegado  "));
  orden_->setShape(QTabBar::RoundedSouth);
  lay->addWidget(orden_);
  connect(orden_, &QTabBar::currentChanged, this, [this](int i) { TabChange(i); });
}

// QTabBar reports -1 when no tab is current, and that is ignored along with anything past the
// third index. Tab 1 selects Usuario. The form does not put the earlier index back on closing.
void TFormAccesos::TabChange(int indice) {
  if (indice < 0 || indice > 2) return;
  DM->Accesos.SetIndexName(kIndices[indice]);
}

}  // namespace quarix::app
