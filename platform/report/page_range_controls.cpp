/*
 * Builds the choice between all pages and a page range inside a caller's form, checks it and
 * copies it out. Build creates the widgets with the form as parent, so Check and Read, which use
 * the stored pointers, work only after it and while the form lives. Read does not compare the two
 * numbers, so a caller that needs an ordered range runs Check first.
 */
#include "platform/report/page_range_controls.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>

#include "platform/ui/form.h"
#include "platform/ui/message_box.h"

namespace quintaral::report {

void TPageRangeControls::Build(quarix::TForm* form, QBoxLayout* layout, int page_count) {
  all = new QRadioButton("&Todas las páginas", form);
  all->setObjectName("rbTodas");
  all->setChecked(true);
  range = new QRadioButton("&Páginas", form);
  range->setObjectName("rbPaginas");
  from = new QSpinBox(form);
  from->setObjectName("seDesde");
  to = new QSpinBox(form);
  to->setObjectName("seHasta");
  // A count of 0 still gives the range 1..1 instead of an upper bound below the lower one.
  for (QSpinBox* s : {from, to}) s->setRange(1, std::max(1, page_count));
  from->setValue(1);
  to->setValue(std::max(1, page_count));
  auto* grid = new QGridLayout;
  grid->addWidget(all, 0, 0, 1, 5);
  grid->addWidget(range, 1, 0);
  grid->addWidget(new QLabel("Desde:", form), 1, 1);
  grid->addWidget(from, 1, 2);
  grid->addWidget(new QLabel("Hasta:", form), 1, 3);
  grid->addWidget(to, 1, 4);
  layout->addLayout(grid);
  // Touching a number means the user wants a range.
  QRadioButton* pick = range;
  // Connected after the initial setValue calls, so filling in the numbers leaves "all" checked.
  // The lambda holds the button and not this struct, so it does not depend on the struct staying
  // in place.
  auto pick_range = [pick] { pick->setChecked(true); };
  QObject::connect(from, &QSpinBox::valueChanged, form, pick_range);
  QObject::connect(to, &QSpinBox::valueChanged, form, pick_range);
}

bool TPageRangeControls::Check() const {
  if (range->isChecked() && from->value() > to->value()) {
    quarix::MessageDlg("Error", "La página inicial no puede ser posterior a la final",
                       quarix::TMsgDlgType::mtError);
    return false;
  }
  return true;
}

void TPageRangeControls::Read(int& first_page, int& last_page) const {
  // The caller's initial values therefore stand for "every page" and must be set before the call.
  if (!range->isChecked()) return;
  first_page = from->value();
  last_page = to->value();
}

void AddOkCancelButtons(quarix::TForm* form, QBoxLayout* layout) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton("&Aceptar", form);
  ok->setObjectName("btnAceptar");
  ok->setDefault(true);
  auto* cancel = new QPushButton("&Cancelar", form);
  cancel->setObjectName("btnCancelar");
  quarix::SetButtonModalResult(ok, form, quarix::mrOk);
  quarix::SetButtonModalResult(cancel, form, quarix::mrCancel);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

}  // namespace quintaral::report
