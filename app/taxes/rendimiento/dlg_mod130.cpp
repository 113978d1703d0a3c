/*
 * Computes the figures of a quarter into datos_ and sends them along one of two routes. The draft
 * route fills the boxes, builds Report130 and prints it. The official route writes the record,
 * asks for the art. 80 bis deduction from 2010 on, and writes the record again once the earlier
 * payments and negative results are known. Both routes go through CalculaDatos and begin with a
 * blank datos_, so nothing entered for one return leaks into the next.
 */
#include "app/taxes/rendimiento/dlg_mod130.h"

#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "app/common/cursor_espera.h"
#include "app/data/centimos.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "app/taxes/common/carpeta_presentacion.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/rendimiento/dlg_80bis.h"
#include "app/taxes/rendimiento/facsimil_mod130.h"
#include "app/taxes/rendimiento/registro_mod130.h"
#include "platform/db/format_routines.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"

namespace quarix::app {

TDlgMod130::TDlgMod130(QWidget* padre)
    : TDlgTrimestral(QStringLiteral("TDlgMod130"), QStringLiteral("DlgMod130"), "130", padre) {
  BtnAceptar = Construye({.titulo = QStringLiteral("Modelo 130. Pago trimestral I.R.P.F."),
                          .cabecera = QStringLiteral("Modelo 130. Pago Trimestral I.R.P.F."),
                          .nombreImprimir = QStringLiteral("BtnAceptar"),
                          .casillaAncha = true,
                          .grabarPrimero = true,
                          .iconos = false});
  // This model's official path closes the dialog as cancelled.
  resultadoOficial_ = mrCancel;
  // The work file of an earlier return is not shown to the print program.
  BorraFicheroTemporal(FicheroTrabajoAEAT());
  // CalculaDatos never assigns boxes 05 and 08 to 11, so the text set here is what the facsimile
  // prints for them.
  for (QString& i : importes_) i = QStringLiteral("0");
}

// Defaulted here and not in the header, where TReport is merely declared and its unique_ptr could
// not be destroyed.
TDlgMod130::~TDlgMod130() = default;

bool TDlgMod130::CalculaDatos(bool generaRegistro) {
  datos_.trimestre = Trimestre();
  datos_.fechaPresentacion = EditFecha->Date();
  CalculaDatosMod130(datos_, DM->EjercicioAbierto(), DM->Existencias);
  // The record route returns here, leaving importes_ and Report130 as the last draft left them.
  if (generaRegistro)
    return MuestraResultadoAEAT(GeneraRegistro130(datos_, FicheroTrabajoAEAT()), this);
  auto texto = [](double x) {
    return QString::fromStdString(db::FormatFloat(DM->FormatoImporte, x));
  };
  importes_[1] = texto(datos_.TotalIngresos);
  importes_[2] = texto(datos_.TotalGastos);
  importes_[3] = texto(datos_.RendimientoNeto);
  importes_[4] = texto(datos_.ImporteTributacion);
  importes_[6] = texto(datos_.Retenciones);
  importes_[7] = texto(datos_.Resultado);
  importes_[12] = texto(datos_.CuotaIngresar);
  Report130 = std::make_unique<quintaral::report::TReport>();
  ConstruyeFacsimilMod130(*Report130, &DM->ppEmpresas, importes_, LabelEjercicio, LabelPeriodo);
  return true;
}

// Needs the quarter and net income already in datos_, so CalculaDatos must run first. The modal
// result is not looked at: the deduction in the edit is taken however the dialog was closed.
void TDlgMod130::PideDatos80Bis() {
  const TDeduccion80Bis d =
      CalculaDeduccion80Bis(datos_.trimestre, datos_.RendimientoNeto, DM->MonedaEjercicio);
  TDlg80Bis dlg(this);
  dlg.Muestra(d.base, d.deduccion, QString::fromStdString(d.criterio));
  dlg.ShowModal();
  datos_.Deduccion80Bis = DM->Redondea(dlg.Deduccion());
}

std::string TDlgMod130::NombrePresentacion() const {
  return NombreModelo(CarpetaPresentacion(), Trimestre());
}

void TDlgMod130::ImprimeBorrador(int trimestre) {
  datos_ = TDatosMod130{};
  const std::string ano = DM->EjercicioActivo;
  // The label takes the last two digits of a four-digit year: "2024" gives " 24 ".
  LabelEjercicio = QStringLiteral(" %1 ").arg(QString::fromStdString(ano.substr(2, 2)));
  LabelPeriodo = QStringLiteral(" %1T ").arg(trimestre);
  {
    TCursorEspera espera;
    CalculaDatos(false);
  }
  // The address block shows the open company, wherever the companies
  // window left the shared table.
  DM->ReposicionaEmpresaActiva();
  PreparaInforme(*Report130, "Screen");
  quintaral::report::PrintReport(*Report130);
}

bool TDlgMod130::PreparaOficial(int) {
  datos_ = TDatosMod130{};
  if (!CalculaDatos(true)) return false;
  // datos_ was blanked above, so its year can be tested after the computation and not before. The
  // record just written does not carry the deduction asked for here; EscribeRegistro writes it
  // again.
  if (datos_.ano >= 2010) PideDatos80Bis();
  DM->ReposicionaEmpresaActiva();
  return true;
}

int TDlgMod130::SignoResultado() const {
  return SignoImporte(datos_.Resultado, DM->MonedaEjercicio);
}

void TDlgMod130::AjustaDatosAEAT(TFormDatosAEAT& datos) {
  datos.LabelDeducir->setText(QStringLiteral("Pagos fraccionados a deducir:"));
}

bool TDlgMod130::EscribeRegistro(const TFormDatosAEAT& datos, int, TDateTime) {
  // Both amounts are taken without their sign, so 150 and -150 mean the same, and an empty edit
  // counts as 0. datos_ is not blanked here, since that would lose the deduction stored by
  // PideDatos80Bis.
  datos_.PagosAnteriores = std::fabs(datos.EditCompensar->Value().value_or(0));
  datos_.NegativosAnteriores = std::fabs(datos.EditNegativos->Value().value_or(0));
  return CalculaDatos(true);
}

}  // namespace quarix::app
