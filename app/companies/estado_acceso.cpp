/*
 * Builds the status line from the ACCESO setting, read once at creation, so a later change shows
 * only in a newly built line.
 */
#include "app/companies/estado_acceso.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/controls/led.h"

namespace quarix::app {

namespace {

// No data module, a closed table, a missing field and a null value all count as not protected.
bool AccesoProtegido() {
  if (!DM || !DM->Configu.Active()) return false;
  const db::TField* f = DM->Configu.FindField("ACCESO");
  return f && !f->IsNull() && f->AsBoolean();
}

}  // namespace

QHBoxLayout* CreaEstadoAcceso(QWidget* parent) {
  const bool protegido = AccesoProtegido();
  auto* estado = new QHBoxLayout;
  // The widgets belong to parent; the layout has no parent until the caller inserts it.
  auto* led = new TLed(parent);
  led->setObjectName(QStringLiteral("LedAcceso"));
  led->SetLit(protegido);
  estado->addWidget(led);
  auto* texto = new QLabel(QString::fromUtf8(protegido ? kAccesoProtegido : kAccesoLibre), parent);
  texto->setObjectName(QStringLiteral("LabelAcceso"));
  estado->addWidget(texto);
  estado->addStretch(1);
  return estado;
}

}  // namespace quarix::app
