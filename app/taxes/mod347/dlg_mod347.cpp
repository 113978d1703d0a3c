/*
 * Runs the yearly declaration dialog from the minimum amount to its result. Accepting checks the
 * amount and, on the official path, the filing date, takes the lock on mod347 and has the table
 * recomputed. Control then splits: the preview fills its labels and builds a report over the same
 * table, while the official path copies the rows out, asks whether anything stops the writing and
 * then writes the files. Both branches need the computation to have run just before, since they
 * read what it left behind. The answer of the official branch decides whether the dialog closes.
 */
#include "app/taxes/mod347/dlg_mod347.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/bloqueo_mod347.h"
#include "app/data/funciones_fechas.h"
#include "app/data/funciones_sistema.h"
#include "app/data/importes_apunte.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "app/taxes/common/carpeta_presentacion.h"
#include "app/taxes/common/dlg_trimestral.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/mod347/grabacion_mod347.h"
#include "app/taxes/mod347/registro_mod347.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"
#include "platform/ui/tab_order.h"

namespace quarix::app {

namespace {

constexpr int kIconoMod347 = 11;

void Atencion(QWidget* padre, const std::string& texto) {
  MessageDlg(QStringLiteral("Atención"), QString::fromStdString(texto), TMsgDlgType::mtWarning,
             mbOK, padre);
}

// The company folder is read from DM at this moment, so the component stays on the folder that was
// current when it was opened.
void AbreTabla(TQuarixTable& t, const char* tabla) {
  t.SetDatabaseName(DM->RutaEmpresa);
  t.SetTableName(tabla);
  t.Open();
}

}  // namespace

// ppMod347 takes the address of DS_Mod347, which the class declares before it and which therefore
// already exists. The source gets its data set later, in the body.
TDlgMod347::TDlgMod347(QWidget* padre)
    : TForm(QStringLiteral("TDlgMod347"), QStringLiteral("DlgMod347"), padre),
      ppMod347("ppMod347", "Mod347", &DS_Mod347),
      Calculo(DM->MonedaEjercicio) {
  SetCaption(QStringLiteral("Modelo 347. Declaración anual de operaciones"));
  KeepTabOrderOnScreen(this);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 8);
  lay->addWidget(
      CreaCabecera(this, QStringLiteral("Modelo 347 (Operaciones con terceros)"), kIconoMod347));
  auto* form = new QFormLayout;
  form->setContentsMargins(12, 8, 12, 8);
  EditImporte = new TCalcEdit(this);
  EditImporte->setObjectName(QStringLiteral("EditImporte"));
  EditImporte->setMaximumWidth(140);
  EditImporte->setAlignment(Qt::AlignRight);
  LabelEjercicio = new QLabel(QString::fromStdString(DM->EjercicioActivo), this);
  LabelEjercicio->setObjectName(QStringLiteral("LabelEjercicio"));
  CheckBoxAEAT = new QCheckBox(QStringLiteral("Imprimir Modelo Oficial A.E.A.T."), this);
  CheckBoxAEAT->setObjectName(QStringLiteral("CheckBoxAEAT"));
  LabelFecha = new QLabel(QStringLiteral("Fecha presentación:"), this);
  LabelFecha->setObjectName(QStringLiteral("LabelFecha"));
  EditFechaAEAT = new TDatePicker(this);
  EditFechaAEAT->setObjectName(QStringLiteral("EditFechaAEAT"));
  EditFechaAEAT->setMaximumWidth(140);
  form->addRow(QStringLiteral("Importe mínimo:"), EditImporte);
  form->addRow(QStringLiteral("Ejercicio:"), LabelEjercicio);
  form->addRow(CheckBoxAEAT);
  form->addRow(LabelFecha, EditFechaAEAT);
  lay->addLayout(form);
  auto* botones = new QHBoxLayout;
  botones->setContentsMargins(12, 0, 12, 0);
  BtnAceptar = new QPushButton(QIcon(BitmapAceptar()), QStringLiteral("Aceptar"), this);
  BtnAceptar->setObjectName(QStringLiteral("BtnAceptar"));
  BtnAceptar->setDefault(true);
  BtnCancelar = new QPushButton(QIcon(BitmapCerrar()), QStringLiteral("Cancelar"), this);
  BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
  botones->addStretch();
  botones->addWidget(BtnAceptar);
  botones->addWidget(BtnCancelar);
  lay->addLayout(botones);

  DS_Mod347.SetDataSet(&Mod347);
  AbreTabla(Mod347, "mod347");
  // Set up before Diario is opened, so that no row of the book is read without it.
  VigilaImportesLibro(Diario);
  AbreTabla(Diario, "Diario");
  AbreTabla(Clientes, "CLIENTES");

  const bool pesetas = DM->MonedaEjercicio == "PTA";
  // Pesetas have no decimals here. Both starting values are the same sum at 166.386 pesetas to the
  // euro: 500000 / 166.386 = 3005.06.
  EditImporte->SetDecimalPlaces(pesetas ? 0 : 2);
  EditImporte->SetValue(pesetas ? 500000 : 3005.06);
  EditFechaAEAT->SetDate(Today());
  // The official path needs the year's tax-agency folder.
  CheckBoxAEAT->setEnabled(DM->ExisteCarpetaAEAT);
  connect(CheckBoxAEAT, &QCheckBox::toggled, this, [this] { CheckBoxAEATClick(); });
  connect(BtnAceptar, &QPushButton::clicked, this, [this] { BtnAceptarClick(); });
  SetButtonModalResult(BtnCancelar, this, mrCancel);
  // The box starts unticked and creating it emits no toggled signal, so the handler is called once
  // by hand to hide the date and its label.
  CheckBoxAEATClick();
}

TDlgMod347::~TDlgMod347() {
  // The report's pipeline reads Mod347: it goes first.
  Report347.reset();
  Diario.Close();
  Clientes.Close();
  Mod347.Close();
}

void TDlgMod347::CheckBoxAEATClick() {
  const bool oficial = CheckBoxAEAT->isChecked();
  LabelFecha->setVisible(oficial);
  EditFechaAEAT->setVisible(oficial);
}

// The currency is taken again from DM on each run, because it decides whether amounts are counted
// in cents or in whole pesetas. An edit without a value gives a minimum of 0, and then each group
// with a total above 0 is declared.
void TDlgMod347::CalculaDatos() {
  Calculo.Moneda = DM->MonedaEjercicio;
  Calculo.CalculaDatos(*DM, Diario, Clientes, Mod347, EditImporte->Value().value_or(0));
}

// The checks that can stop the work come before CalculaDatos, because that call empties mod347: a
// refused amount, a refused date or an occupied table leaves the earlier rows as they were.
void TDlgMod347::BtnAceptarClick() {
  // A threshold the edit refused is no threshold: every party would pass 0.
  if (const QString error = EditImporte->TextError(); !error.isEmpty()) {
    // Clicked out of the edit, the edit has just said it.
    if (!EditImporte->RefusalShown())
      MessageDlg(QStringLiteral("Atención"), error, TMsgDlgType::mtWarning, mbOK, this);
    EditImporte->setFocus();
    return;
  }
  if (CheckBoxAEAT->isChecked() && !FechaPresentacion(EditFechaAEAT, this)) return;
  // mod347 is one table per company-year: it stays ours from its emptying
  // until the record file is written or the preview closed.
  TBloqueoMod347 bloqueo(*DM);
  if (!bloqueo.AvisaSiOcupado()) return;
  // Stays true for the preview, so the dialog closes with mrOk once Previsualiza returns. Only an
  // official path that answers false keeps it open.
  bool cerrar = true;
  {
    // Qt stacks override cursors, so each way out of the computation must take back exactly one.
    // The damaged-row path does so before its message, which would otherwise appear under the wait
    // cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      CalculaDatos();
    } catch (const EImporteApunte& e) {
      // A damaged book row: named, and no record written from it.
      QApplication::restoreOverrideCursor();
      Atencion(this, e.what());
      return;
    } catch (...) {
      QApplication::restoreOverrideCursor();
      throw;
    }
    QApplication::restoreOverrideCursor();
  }
  if (CheckBoxAEAT->isChecked()) {
    switch (DisenoMod347(DM->EjercicioActivo)) {
      case TDiseno347::Anterior2008:
        cerrar = ImprimeAEAT();
        break;
      case TDiseno347::De2008a2010:
        cerrar = ImprimeAEAT2008();
        break;
      case TDiseno347::Desde2011:
        cerrar = ImprimeAEAT2011();
        break;
    }
  } else {
    Previsualiza();
  }
  if (!cerrar) return;
  SetModalResult(mrOk);
  Close();
}

// Needs the counts and totals that CalculaDatos left in Calculo. The labels must be complete
// before ConstruyeReport347, which reads them while it builds.
void TDlgMod347::Previsualiza() {
  const std::string& ano = DM->EjercicioActivo;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The sheet shows the year by its last two digits between spaces: "2007" becomes " 07 ". A text
  // shorter than two characters is kept whole, since substr would otherwise get a position outside
  // it.
  Etiquetas.LabelEjercicio2 = " " + (ano.size() >= 2 ? ano.substr(ano.size() - 2) : ano) + " ";
  LabelEjercicio->setText(QString::fromStdString(Etiquetas.LabelEjercicio2));
  // The NIF below comes from the current row of Empresas, so the repositioning has to come first.
  DM->ReposicionaEmpresaActiva();
  Etiquetas.LabelNif = DM->Empresas.FieldByName("NIF")->AsString();
  Etiquetas.Personas1 = std::to_string(Calculo.PersonasA);
  Etiquetas.Personas2 = std::to_string(Calculo.PersonasB);
  Etiquetas.Total1 = db::FormatFloat(DM->FormatoImporte, Calculo.Importe(Calculo.TotalA));
  Etiquetas.Total2 = db::FormatFloat(DM->FormatoImporte, Calculo.Importe(Calculo.TotalB));
  Report347 = std::make_unique<quintaral::report::TReport>();
  ConstruyeReport347(*Report347, &ppMod347, Etiquetas);
  QApplication::restoreOverrideCursor();
  PreparaInforme(*Report347, "dtScreen");
  quintaral::report::PrintReport(*Report347);
}

bool TDlgMod347::ImprimeAEAT() { return GrabaAEAT(TDiseno347::Anterior2008); }
bool TDlgMod347::ImprimeAEAT2008() { return GrabaAEAT(TDiseno347::De2008a2010); }
bool TDlgMod347::ImprimeAEAT2011() { return GrabaAEAT(TDiseno347::Desde2011); }

// True lets the dialog close: with no row to declare, for example, the user gets the message and
// the dialog still ends. False is for what can be tried again here: a street number the agency
// does not take, an empty file name, a folder that could not be prepared or a failed write.
bool TDlgMod347::GrabaAEAT(TDiseno347) {
  const std::string ano = DM->EjercicioActivo;
  const TEmpresaMod347 empresa = EmpresaMod347(*DM);
  // From here on the checks and the writing share one copy of the rows, so what was checked is
  // what gets written.
  const TGrabacionMod347 grabacion(empresa, ano, LeeDeclaracion347(Mod347), DM->MonedaEjercicio);
  const std::string impedimento = grabacion.Impedimento();
  if (!impedimento.empty()) {
    Atencion(this, impedimento);
    // A street number the agency cannot take is mended in the company's
    // data; the dialog stays for another try.
    return impedimento != MensajeNumeroCalleMod347(empresa.Numero);
  }
  std::string fichero = FicheroTrabajoAEAT();
  bool guardado = false;
  // Years are compared as text, which agrees with their numeric order while they have four digits:
  // "2006" asks for a file name, "2005" goes straight to the work file.
  if (ano > "2005") {
    const std::optional<std::string> nombre = PideNombreBOE(
        CarpetaPresentacion() + "/Modelo347_" + ano + "_" + empresa.NIF + ".TXT", this);
    // The two kinds of absence differ: an optional without a value keeps the work file as target
    // and goes on, without a closing message, while a name that is present but empty ends the
    // attempt.
    if (nombre && nombre->empty()) {
      Atencion(this, "No se ha indicado el nombre del fichero: el modelo 347 no se ha grabado.");
      return false;
    }
    if (nombre) {
      // A name typed in another folder gets its folder, as the proposed one.
      if (!MuestraAvisoAEAT(PreparaCarpetaDeFichero(*nombre), this)) return false;
      fichero = *nombre;
      guardado = true;
    }
  }
  // Must succeed before anything is printed or announced, as both steps below take the files as
  // written.
  if (!MuestraResultadoAEAT(
          grabacion.Escribe(fichero, DM->RutaAEAT + "/Adicional.Txt", EditFechaAEAT->Date()), this))
    return false;
  if (ano < "2006")
    ImprimeModelo347AEAT();
  else if (guardado)
    MessageDlg(QStringLiteral("Información:"),
               QString::fromStdString("El modelo 347 ha sido grabado en el fichero " + fichero),
               TMsgDlgType::mtInformation, mbOK, this);
  return true;
}

}  // namespace quarix::app
