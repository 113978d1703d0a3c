/*
 * Turns one quarter of the book into a preview report or into the tax agency's record.
 * PreparaOficial and EscribeRegistro differ in the compensation they put in Calculo, and both then
 * run CalculaDatos, which computes, warns about surplus rates and builds the output. Calculo is
 * shared by these steps, so the compensation has to be in place before CalculaDatos, and the
 * presentation name is read after it.
 */
#include "app/taxes/mod300/dlg_mod300.h"

#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/mod300/facsimil_mod300.h"
#include "app/taxes/mod300/registro_mod300.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

TDlgMod300::TDlgMod300(QWidget* parent)
    : TDlgIVATrimestral(QStringLiteral("TDlgMod300"), "300", DM->MonedaEjercicio,
                        {.titulo = QStringLiteral("Modelo 300. Impuesto sobre el Valor Añadido"),
                         .cabecera = QStringLiteral("Modelo 300 (I.V.A. Trimestral)"),
                         .grabarSinOficial = true},
                        parent) {}

TDlgMod300::~TDlgMod300() = default;

// The two lists are tested apart, so one computation can raise both messages.
void TDlgMod300::AvisaTipos(bool registro) {
  const QString sinFichero =
      registro ? QStringLiteral(" No se genera el modelo oficial: corrija los tipos del trimestre.")
               : QString();
  if (Calculo.MasDeTresIVA())
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Error: Existen más de tres tipos distintos de IVA REPERCUTIDO y el "
                              "impreso sólo puede recoger tres tipos.") +
                   sinFichero,
               TMsgDlgType::mtError, mbOK, this);
  if (Calculo.MasDeTresRecargo())
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Error: Existen más de tres tipos de RECARGO DE EQUIVALENCIA "
                              "REPERCUTIDO y el impreso sólo puede recoger tres tipos.") +
                   sinFichero,
               TMsgDlgType::mtError, mbOK, this);
}

bool TDlgMod300::CalculaDatos(int trimestre, bool registro) {
  // Set before the computation, so that a change of open year since construction is followed.
  Calculo.Moneda = DM->MonedaEjercicio;
  Calculo.CalculaDatos(DM->Diario, trimestre);
  AvisaTipos(registro);
  // The preview is built and true returned even after a warning; the facsimile then shows the
  // first three entries of the long list.
  if (!registro) {
    Report300 = std::make_unique<quintaral::report::TReport>();
    ConstruyeFacsimilMod300(*Report300, &DM->ppEmpresas, Calculo, DM->EjercicioActivo,
                            DM->FormatoImporte);
    return true;
  }
  const std::string trabajo = FicheroTrabajoAEAT();
  // A record whose rate lines do not add up to its total is never handed
  // to the agency, nor is an earlier return's record left in its place.
  if (Calculo.MasDeTresIVA() || Calculo.MasDeTresRecargo()) {
    BorraFicheroTemporal(trabajo);
    return false;
  }
  const TDateTime presentacion = EditFecha->Date();
  const TEmpresaMod300 empresa = EmpresaMod300(*DM);
  // Picks the record design: 2007 goes to Genera300_2007, 2008 and later to Genera300_2008.
  // std::stoi throws when the year does not start with a number.
  const int ano = std::stoi(DM->EjercicioActivo);
  TEscritorAEAT escritor(trabajo);
  return MuestraResultadoAEAT(escritor.Escribe([&](TEscritorAEAT& w) {
    if (DisenoMod300_2008(ano))
      Genera300_2008(w, Calculo, empresa, ano, presentacion);
    else
      Genera300_2007(w, Calculo, empresa, ano, presentacion);
  }),
                              this);
}

bool TDlgMod300::PreparaOficial(int trimestre) {
  // The compensation of an earlier use of the data dialog does not carry
  // into a new computation.
  Calculo.Compensacion = 0;
  return CalculaDatos(trimestre, true);
}

bool TDlgMod300::EscribeRegistro(const TFormDatosAEAT& datos, int trimestre, TDateTime) {
  // An empty field counts as zero. CalculaDatos then computes and writes the whole record again
  // with this amount.
  Calculo.Compensacion = datos.EditCompensar->Value().value_or(0);
  return CalculaDatos(trimestre, true);
}

std::string TDlgMod300::NombrePresentacion() const {
  return NombreModelo(DM->RutaEmpresa, Calculo.Trimestre);
}

}  // namespace quarix::app
