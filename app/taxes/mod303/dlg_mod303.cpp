/*
 * Calculates a quarter of model 303 from the book and turns it into either a draft report or a
 * record in the work file. Both outputs go through CalculaDatos, whose second argument picks one
 * of them. On the official path EscribeRegistro stores the two inputs of the data dialog before
 * that call, and httpImprimeAEAT copies the work file afterwards, so it needs a record already
 * written. A failure to write or copy is shown to the user and returned as false.
 */
#include "app/taxes/mod303/dlg_mod303.h"

#include <QCheckBox>

#include "app/data/tdm.h"
#include "app/taxes/common/carpeta_presentacion.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/mod303/ajustes_mod303.h"
#include "app/taxes/mod303/facsimil_mod303.h"
#include "app/taxes/mod303/registro_mod303.h"
#include "platform/db/field.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/message_box.h"
#include "tools/files/form_copy.h"

namespace quarix::app {

namespace {

// The work file copied to `destino` without the copy window; false after
// the copy's message.
bool CopiaTrabajo(const std::string& destino, QWidget* padre) {
  try {
    TFormCopy copia(padre);
    copia.CopyFichero(QString::fromStdString(FicheroTrabajoAEAT()), QString::fromStdString(destino),
                      false);
  } catch (const std::exception& e) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK,
               padre);
    return false;
  }
  return true;
}

}  // namespace

TDlgMod303::TDlgMod303(QWidget* parent)
    : TDlgIVATrimestral(
          QStringLiteral("TDlgMod303"), "303", DM->MonedaEjercicio,
          {.titulo = QStringLiteral("Modelo 303. Impuesto sobre el Valor Añadido"),
           .cabecera = QStringLiteral("Modelo 303 (I.V.A. Trimestral)"),
           .ayudaOficial = QStringLiteral(
               "Imprime el modelo oficial de la A.E.A.T.\nPresentable directamente en la AEAT y "
               "Entidades Colaboradoras.\nGenera el fichero para enviar telemáticamente."),
           .margenes = false},
          parent) {
  Diario.SetDatabaseName(DM->RutaEmpresa);
  Diario.SetTableName("Diario");
  Diario.Open();
  Diario.SetIndexName("Fecha");
  // Opening the dialog empties the work file left by any earlier return.
  MuestraResultadoAEAT(TEscritorAEAT(FicheroTrabajoAEAT()).Escribe([](TEscritorAEAT&) {}), this);
}

TDlgMod303::~TDlgMod303() = default;

bool TDlgMod303::CalculaDatos(int trimestre, bool registro) {
  // Taken again from DM, so that the figures follow the year open now and not the one open when
  // the dialog was built.
  Calculo.Moneda = DM->MonedaEjercicio;
  Calculo.CalculaDatos(Diario, trimestre);
  if (Calculo.SinActividad && Calculo.HayImportes())
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Ha marcado la casilla SIN ACTIVIDAD y hay registros en el "
                              "trimestre seleccionado"),
               TMsgDlgType::mtWarning, mbOK, this);
  // The year picks the layout: 2013 goes to Genera303, 2014 to Genera303_2014. std::stoi throws if
  // the active year does not begin with a number.
  if (registro) {
    const TDateTime presentacion = EditFecha->Date();
    const TEmpresaMod303 empresa = EmpresaMod303(*DM);
    const int ano = std::stoi(DM->EjercicioActivo);
    const std::string nif = NIFDesarrollador();
    TEscritorAEAT escritor(FicheroTrabajoAEAT());
    return MuestraResultadoAEAT(escritor.Escribe([&](TEscritorAEAT& w) {
      if (DisenoMod303Anterior2014(ano))
        Genera303(w, Calculo, empresa, ano, presentacion);
      else
        Genera303_2014(w, Calculo, empresa, ano, nif);
    }),
                                this);
  }
  // A new report replaces that of an earlier calculation; the record branch has returned by now
  // and leaves Report300 as it was.
  Report300 = std::make_unique<quintaral::report::TReport>();
  ConstruyeReport300(*Report300, &DM->ppEmpresas, Calculo, DM->EjercicioActivo, DM->FormatoImporte);
  return true;
}

// Both inputs must be in Calculo before the call, because the no-activity warning and the record
// read them inside it. An empty compensation counts as 0.
bool TDlgMod303::EscribeRegistro(const TFormDatosAEAT& datos, int trimestre, TDateTime) {
  Calculo.Compensacion = datos.EditCompensar->Value().value_or(0);
  Calculo.SinActividad = datos.CheckBoxSinActividad->isChecked();
  return CalculaDatos(trimestre, true);
}

void TDlgMod303::Termina(TModalResult resultado) {
  SetModalResult(resultado);
  Close();
}

// Calculo.Trimestre starts at 0, so the name is meaningful once a quarter has been calculated.
std::string TDlgMod303::NombrePresentacion() const {
  return NombreModelo(CarpetaPresentacion(), Calculo.Trimestre);
}

// Empresas goes back to the active company first, since the NIF in the file name comes from its
// current row. Once the copy is made the result is true even if the browser does not open; the
// address has already been shown.
bool TDlgMod303::httpImprimeAEAT() {
  DM->ReposicionaEmpresaActiva();
  const std::string copia = CarpetaPresentacion() + "/Modelo303_" + DM->EjercicioActivo + "_" +
                            DM->Empresas.FieldByName("NIF")->AsString() + ".TXT";
  if (!MuestraAvisoAEAT(PreparaCarpetaDeFichero(copia), this)) return false;
  if (!CopiaTrabajo(copia, this)) return false;
  const QString direccion = QString::fromStdString(DireccionServicioWeb(HostServicioWeb(), copia));
  MessageDlg(QStringLiteral("Información:"), direccion, TMsgDlgType::mtInformation, mbOK, this);
  if (!OpenUrl(direccion))
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("No ha sido posible inicializar el navegador. Por favor, revise la "
                              "configuración de su sistema y vuelva a intentarlo."),
               TMsgDlgType::mtWarning, mbOK, this);
  return true;
}

}  // namespace quarix::app
