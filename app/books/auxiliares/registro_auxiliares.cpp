/*
 * Gives the form registry one factory for each window class, under the class's name, so that a
 * window can be created from that name. Nothing is built while registering; constructors run when
 * a factory is called, and those that use DM need it by then.
 */
#include "app/books/auxiliares/registro_auxiliares.h"

#include "app/books/auxiliares/dlg_report_impuestos.h"
#include "app/books/auxiliares/dlg_report_tipos_amortizacion.h"
#include "app/books/auxiliares/form_amortizaciones.h"
#include "app/books/auxiliares/form_impuestos.h"
#include "app/books/auxiliares/form_tablas_generales.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

// T must be constructible from a parent widget alone. The type is fixed at compile time, so the
// lambda captures nothing.
template <class T>
void Registra(const char* clase) {
  RegisterFormClass(QString::fromLatin1(clase), [](QWidget* padre) { return new T(padre); });
}

void RegistraVentanasAuxiliares() {
  Registra<TFormImpuestos>("TFormImpuestos");
  Registra<TFormAmortizaciones>("TFormAmortizaciones");
  Registra<TFormAdmon>("TFormAdmon");
  Registra<TFormIAE>("TFormIAE");
  Registra<TFormSiglas>("TFormSiglas");
  Registra<TFormPaises>("TFormPaises");
  Registra<TFormEditImpuestos>("TFormEditImpuestos");
  Registra<TFormEditAmortizaciones>("TFormEditAmortizaciones");
  // These four editors take the table as first argument, so Registra cannot build them from a
  // parent alone. They are created with no table.
  RegisterFormClass(QStringLiteral("TFormEditAdmon"),
                    [](QWidget* padre) { return new TFormEditAdmon(nullptr, padre); });
  RegisterFormClass(QStringLiteral("TFormEditIAE"),
                    [](QWidget* padre) { return new TFormEditIAE(nullptr, padre); });
  RegisterFormClass(QStringLiteral("TFormEditSiglas"),
                    [](QWidget* padre) { return new TFormEditSiglas(nullptr, padre); });
  RegisterFormClass(QStringLiteral("TFormEditPaises"),
                    [](QWidget* padre) { return new TFormEditPaises(nullptr, padre); });
  Registra<TDlgReportImpuestos>("TDlgReportImpuestos");
  Registra<TDlgReportTiposAmortizacion>("TDlgReportTiposAmortizacion");
}

}  // namespace quarix::app
