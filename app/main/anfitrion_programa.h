// What the e-mail, web update and fax windows ask of the rest of the
// program, answered by the main window and the data module.
#pragma once

#include <string>

#include "app/fax/fax_host.h"
#include "app/mail/mail_host.h"
#include "app/update/web_update_host.h"

namespace quarix::app {

class TAnfitrionPrograma : public quintaral::mail::TMailHost,
                           public quintaral::update::TWebUpdateHost,
                           public quintaral::fax::TFaxHost {
 public:
  quintaral::mail::TMailSender ReposicionaEmpresaActiva() override;

  bool CierraVentanas() override;
  void CierraSistema() override;
  void CierraEmpresa() override;
  void ReabreBases() override;
  void TerminaPrograma() override;

  quintaral::fax::TRemite LeeRegistro() override;
  void GuardaRegistro(const quintaral::fax::TRemite& remite) override;
  void PreparaInforme(quintaral::report::TReport& report, const QString& device) override;

 private:
  // The company-year open when the databases were closed, to reopen it.
  bool empresaAbierta_ = false;
  std::string empresa_, ejercicio_;
};

TAnfitrionPrograma& AnfitrionPrograma();

}  // namespace quarix::app
