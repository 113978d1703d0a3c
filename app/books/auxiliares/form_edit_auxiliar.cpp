/*
 * Builds what the row editors have in common: the header, the form layout and the two buttons,
 * with one data source that feeds the controls. A derived constructor then adds its fields, names
 * the key and registers its checks. Alta has to be set before the form is shown, because showing
 * it fixes the title, the state of the key field and the first focus.
 */
#include "app/books/auxiliares/form_edit_auxiliar.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/books/common/botones_edicion.h"
#include "app/common/cabecera_ventana.h"
#include "platform/db/field.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_edit.h"

namespace quarix::app {

TFormEditAuxiliar::TFormEditAuxiliar(const QString& clase, const QString& nombre,
                                     const QString& titulo, int icono, db::TDataSet* tabla,
                                     QWidget* padre)
    : TFormEdicion(clase, nombre, tabla, padre), titulo_(titulo) {
  SetCaption(titulo);
  SetAvisos(QStringLiteral("Atención:"), TMsgDlgType::mtWarning);
  fuente_.SetDataSet(tabla);
  auto* lay = new QVBoxLayout(this);
  // The header is made wide enough for the longer of its two texts.
  TGradientPanel* cabecera = CreaCabecera(this, titulo + QStringLiteral(" (Modificar)"), icono);
  etiquetaTitulo_ = cabecera->findChild<QLabel*>(QStringLiteral("LabelTitulo"));
  lay->addWidget(cabecera);
  campos_ = new QFormLayout;
  lay->addLayout(campos_);
  lay->addStretch(1);
  lay->addLayout(BotonesGrabarSalir(
      this, [this] { Grabar(); }, [this] { Salir(); }));
}

// The table belongs to the caller and outlives the editor, so the source lets go of it here.
TFormEditAuxiliar::~TFormEditAuxiliar() { fuente_.SetDataSet(nullptr); }

QString TFormEditAuxiliar::Titulo() const {
  return titulo_ + (Alta() ? QStringLiteral(" (Añadir)") : QStringLiteral(" (Modificar)"));
}

// The edit is a Qt child of the form, so callers keep the pointer but must not delete it. `ancho`
// is only a minimum; callers cap the width themselves.
TDBEdit* TFormEditAuxiliar::AnadeEdit(const char* nombre, const QString& etiqueta,
                                      const char* campo, int ancho) {
  auto* e = new TDBEdit(this);
  e->setObjectName(QString::fromLatin1(nombre));
  e->SetDataSource(&fuente_);
  e->SetDataField(QString::fromLatin1(campo));
  e->setMinimumWidth(ancho);
  campos_->addRow(etiqueta, e);
  return e;
}

// The condition returns true when the check fails. The field is looked up on each run, so the
// editor can be built without a table; a missing table or field counts as empty, and so does a
// text of blanks, which trims to nothing. The name is copied because the lambda outlives this
// call.
void TFormEditAuxiliar::ExigeTexto(const char* campo, const QString& mensaje, QWidget* control) {
  const std::string nombre = campo;
  AnadeComprobacion({[this, nombre] {
                       db::TField* f = Tabla() ? Tabla()->FindField(nombre) : nullptr;
                       return f == nullptr ||
                              QString::fromStdString(f->AsString()).trimmed().isEmpty();
                     },
                     mensaje, control});
}

// UpdateRecord comes before Close so that text still held in a control reaches the record and is
// seen as a change. Close follows whatever that step returns.
void TFormEditAuxiliar::Salir() {
  db::TDataSet* t = Tabla();
  if (t && (t->State() == db::dsEdit || t->State() == db::dsInsert))
    RunDataAction([t] { t->UpdateRecord(); });
  Close();
}

void TFormEditAuxiliar::showEvent(QShowEvent* evento) {
  TFormEdicion::showEvent(evento);
  // The caller sets Alta after creating the form: read it when shown.
  if (etiquetaTitulo_) {
    etiquetaTitulo_->setText(Titulo());
    etiquetaTitulo_->adjustSize();
  }
  // The key is enabled before the focus is given, since a disabled widget cannot take it.
  if (clave_) clave_->setEnabled(Alta());
  if (clave_ && clave_->isEnabled())
    clave_->setFocus();
  else if (siguiente_)
    siguiente_->setFocus();
}

}  // namespace quarix::app
