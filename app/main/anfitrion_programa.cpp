/*
 * Serves the mail, web update and fax windows by passing their requests to the data module DM and
 * the main form, and answers with empty values or does nothing when these are absent. Closing the
 * databases stores the open company and year in this object and ReabreBases uses them, so both
 * calls must go to the same instance, which AnfitrionPrograma provides.
 */
#include "app/main/anfitrion_programa.h"

#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "app/main/form_principal.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"

namespace quarix::app {

namespace {

TFormPrincipal* Principal() { return dynamic_cast<TFormPrincipal*>(TApplication::MainForm()); }

// A column the table lacks reads as an empty string.
QString Texto(TQuarixTable& t, const char* campo) {
  db::TField* f = t.FindField(campo);
  return f ? QString::fromStdString(f->AsString()) : QString();
}

void Pon(TQuarixTable& t, const char* campo, const QString& valor) {
  if (db::TField* f = t.FindField(campo)) f->SetAsString(valor.toStdString());
}

}  // namespace

quintaral::mail::TMailSender TAnfitrionPrograma::ReposicionaEmpresaActiva() {
  if (!DM || !DM->Empresas.Active()) return {};
  DM->ReposicionaEmpresaActiva();
  return {Texto(DM->Empresas, "EMAIL"), Texto(DM->Empresas, "NOMBRE")};
}

bool TAnfitrionPrograma::CierraVentanas() {
  TFormPrincipal* p = Principal();
  return !p || p->CierraVentanas();
}

void TAnfitrionPrograma::CierraSistema() {
  if (!DM) return;
  // The flag is raised here but not lowered, so a second close that finds no open company keeps
  // what the first one saved.
  if (DM->EmpresaAbierta) {
    empresaAbierta_ = true;
    empresa_ = DM->EmpresaActiva;
    ejercicio_ = DM->EjercicioActivo;
  }
  DM->CierraSistema();
}

void TAnfitrionPrograma::CierraEmpresa() {
  if (!DM) return;
  if (DM->EmpresaAbierta) {
    empresaAbierta_ = true;
    empresa_ = DM->EmpresaActiva;
    ejercicio_ = DM->EjercicioActivo;
  }
  DM->CierraEmpresa();
}

void TAnfitrionPrograma::ReabreBases() {
  if (!DM) return;
  DM->AbreSistema(DM->RutaGeneral);
  if (empresaAbierta_) DM->AbreEmpresa(empresa_, ejercicio_);
  // Forgets the company, so that another reopening without a new close does not open it again.
  empresaAbierta_ = false;
}

void TAnfitrionPrograma::TerminaPrograma() {
  if (TFormPrincipal* p = Principal()) p->Termina();
}

quintaral::fax::TRemite TAnfitrionPrograma::LeeRegistro() {
  if (!DM || !DM->Registro.Active()) return {};
  TQuarixTable& r = DM->Registro;
  r.First();
  // The values are positional: their order must match the declaration of TRemite.
  return {Texto(r, "NOMBRE"),    Texto(r, "DIRECCION"), Texto(r, "LOCALIDAD"), Texto(r, "CODPOST"),
          Texto(r, "PROVINCIA"), Texto(r, "TELEFONO"),  Texto(r, "FAX"),       Texto(r, "Mail")};
}

void TAnfitrionPrograma::GuardaRegistro(const quintaral::fax::TRemite& remite) {
  if (!DM) return;
  TQuarixTable& r = DM->Registro;
  r.First();
  // The system table holds one row; a root without it gets it now.
  if (r.IsEmpty())
    r.Append();
  else
    r.Edit();
  try {
    Pon(r, "NOMBRE", remite.nombre);
    Pon(r, "DIRECCION", remite.direccion);
    Pon(r, "LOCALIDAD", remite.localidad);
    Pon(r, "CODPOST", remite.codpost);
    Pon(r, "PROVINCIA", remite.provincia);
    Pon(r, "TELEFONO", remite.telefono);
    Pon(r, "FAX", remite.fax);
    Pon(r, "Mail", remite.mail);
    r.Post();
  } catch (...) {
    // Cancel drops the half-filled row and ends the insert or edit state of the shared table
    // before the caller gets the exception.
    r.Cancel();
    throw;
  }
}

void TAnfitrionPrograma::PreparaInforme(quintaral::report::TReport& report, const QString& device) {
  // The prefix reaches the free function; the bare name would find this member instead.
  app::PreparaInforme(report, device.toStdString());
}

TAnfitrionPrograma& AnfitrionPrograma() {
  static TAnfitrionPrograma anfitrion;
  return anfitrion;
}

}  // namespace quarix::app
