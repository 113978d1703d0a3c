// What the returns' tests add to the test root: the year they keep to, and
// the check of a return refusing its record file without the company's NIF
// or with a wrong one, which reads the work file the returns' record writer
// names.
#pragma once

#include <QString>
#include <string>

#include "app/data/tdm.h"
#include "app/taxes/common/escritor_aeat.h"
#include "platform/db/field.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"
#include "tests/support/apuntes_prueba.h"
#include "tests/support/raiz_prueba.h"
#include "tests/support/tabla_danada.h"

namespace quarix::app {

namespace prueba {

// The returns' tests keep to a year whose rates and forms they check.
inline constexpr TOpcionesRaiz kRaizImpuestos{.ejercicio = 2012, .hoy = {2012, 10, 15}};

// The open company left with blanks and a dash for NIF; answers the message
// with which every return then refuses its record.
inline QString QuitaNIFEmpresa(TDM& dm) {
  dm.ReposicionaEmpresaActiva();
  TQuarixTable& e = dm.Empresas;
  e.Edit();
  e.FieldByName("NIF")->SetAsVariant(db::Variant(std::string(" - ")));
  e.Post();
  return QString::fromStdString(
      "La empresa " + dm.EmpresaActiva +
      " no tiene N.I.F. y la A.E.A.T. no admite el modelo sin él: indíquelo en "
      "General...Empresa antes de generar el modelo oficial.");
}

// The open company left with a NIF whose control digit is wrong (B50000009
// is right); answers the message with which every return then refuses its
// record.
inline QString NIFIncorrectoEmpresa(TDM& dm) {
  dm.ReposicionaEmpresaActiva();
  TQuarixTable& e = dm.Empresas;
  e.Edit();
  e.FieldByName("NIF")->SetAsString("B50000006");
  e.Post();
  return QString::fromStdString(
      "El N.I.F. B50000006 de la empresa " + dm.EmpresaActiva +
      " no es correcto: el dígito de control debería ser 9 (B50000009). La A.E.A.T. no admite "
      "el modelo con él: corríjalo en General...Empresa antes de generar el modelo oficial.");
}

// The received invoice C-101 (1.000,00 at 21 %, quota 210,00) of 2 October
// of the open year, made garbage on disk over its bases, rates and first
// surcharge rate, and the book repaired as Repara repairs it: those fields
// come back null beside the quota. The year is open again afterwards.
// Answers how the returns and the books name the row.
inline QString ApunteReparadoSinBases(TDM& dm) {
  CargaApuntes(dm, "02/10/" + dm.EjercicioActivo +
                       " | G | S | 0 | 40000001 | CO | C-101 | 1000.00/21/210.00/0/0.00 | | | | 1 "
                       "| | Compra dañada\n");
  const std::string empresa = dm.EmpresaActiva, ejercicio = dm.EjercicioActivo;
  const std::string carpeta = dm.RutaEmpresa;
  // Repara works on closed tables only.
  dm.CierraEmpresa();
  const std::vector<std::string> informe = DanaYReparaApunte(
      carpeta, "C-101", {"Base1", "Base2", "Base3", "IVA1", "IVA2", "IVA3", "RE1"});
  std::string todo;
  for (const std::string& l : informe) todo += l + "\n";
  EXPECT_NE(todo.find("fields Base1, Base2, Base3, IVA1, IVA2, IVA3, RE1 set to null"),
            std::string::npos)
      << todo;
  EXPECT_TRUE(dm.AbreEmpresa(empresa, ejercicio));
  return QString::fromStdString(
      "El apunte del 02/10/" + ejercicio +
      ", factura C-101, del libro de gastos (facturas recibidas) tiene importes vacíos que no "
      "cuadran con el resto del apunte (Base1, Base2, Base3, IVA1, IVA2, IVA3, RE1). Corríjalo "
      "en el libro: no se ha calculado nada.");
}

}  // namespace prueba

// "Grabar" of a quarterly return on its official path with a damaged book
// row in the quarter: the row is named, the dialog stays open and no record
// is written.
template <class TDlg>
void CompruebaGrabarConApunteDanado(TDlg& d, int trimestre, const QString& aviso) {
  TDialogScript script;
  script.on_unscripted = [](const QString& caption, const QString& text) {
    ADD_FAILURE() << "Unanswered box or dialog: \"" << caption.toStdString() << "\" \""
                  << text.toStdString() << "\"";
  };
  d.EditTrimestre->setValue(trimestre);
  Click(d.CheckBoxAEAT);
  ASSERT_TRUE(d.BtnGrabar->isEnabled());
  script.AnswerMessage(QStringLiteral("Atención:"), aviso, mrOk);
  Click(d.BtnGrabar);
  EXPECT_EQ(d.ModalResult(), mrNone);
  EXPECT_EQ(prueba::Lee(FicheroTrabajoAEAT()), "");
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
}

// "Grabar" of a return on its official path with a wrong NIF of the company
// and then without one, in a test on the test root (its data module is the
// open one): the dialog says what is wrong and stays open, and no record is
// written. Declared beside the returns' dialogs so that their tests find it
// by its bare name.
template <class TDlg>
void CompruebaGrabarSinNIF(TDlg& d, int trimestre) {
  ASSERT_NE(DM, nullptr);
  // Answers on top of the fixture's own script for this check alone.
  TDialogScript script;
  script.on_unscripted = [](const QString& caption, const QString& text) {
    ADD_FAILURE() << "Unanswered box or dialog: \"" << caption.toStdString() << "\" \""
                  << text.toStdString() << "\"";
  };
  d.EditTrimestre->setValue(trimestre);
  Click(d.CheckBoxAEAT);
  ASSERT_TRUE(d.BtnGrabar->isEnabled());
  for (auto* pon : {&prueba::NIFIncorrectoEmpresa, &prueba::QuitaNIFEmpresa}) {
    const QString aviso = pon(*DM);
    SCOPED_TRACE(aviso.toStdString());
    script.AnswerMessage(QStringLiteral("Atención:"), aviso, mrOk);
    Click(d.BtnGrabar);
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(prueba::Lee(FicheroTrabajoAEAT()), "");
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
}

}  // namespace quarix::app
