#include "app/data/bloqueo_mod347.h"

#include <QString>

#include "app/data/tdm.h"
#include "engine/components/quarix_session.h"
#include "engine/components/quarix_table.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

TBloqueoMod347::TBloqueoMod347(TDM& dm) : TBloqueoMod347(dm.Mod347) {}

TBloqueoMod347::TBloqueoMod347(TQuarixTable& mod347) : tabla_(mod347) {
  // The session's lock retries would keep the user waiting for a hold that
  // another user keeps for the whole calculation: one attempt only.
  TQuarixSession* sesion = tabla_.DBSession();
  const std::uint8_t reintentos = sesion->LockRetryCount();
  sesion->SetLockRetryCount(0);
  try {
    obtenido_ = tabla_.LockSemaphore(kSemaforoMod347);
  } catch (...) {
    sesion->SetLockRetryCount(reintentos);
    throw;
  }
  sesion->SetLockRetryCount(reintentos);
}

TBloqueoMod347::~TBloqueoMod347() {
  if (!obtenido_) return;
  try {
    if (tabla_.Active()) tabla_.UnlockSemaphore(kSemaforoMod347);
  } catch (...) {
    // Closing the table lets the hold go as well.
  }
}

bool TBloqueoMod347::AvisaSiOcupado() const {
  if (obtenido_) return true;
  MessageDlg(QStringLiteral("Atención"), QString::fromUtf8(kTextoMod347Ocupado),
             TMsgDlgType::mtWarning, mbOK);
  return false;
}

}  // namespace quarix::app
