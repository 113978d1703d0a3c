// The page choice and the button row that the export settings and the print
// dialog share: every page, or the pages from one number to another.
#pragma once

class QBoxLayout;
class QRadioButton;
class QSpinBox;

namespace quarix {
class TForm;
}

namespace quintaral::report {

struct TPageRangeControls {
  QRadioButton* all = nullptr;
  QRadioButton* range = nullptr;
  QSpinBox* from = nullptr;
  QSpinBox* to = nullptr;

  // "Todas las páginas" checked; the numbers run from 1 to `page_count`.
  void Build(quarix::TForm* form, QBoxLayout* layout, int page_count);
  // Whether the chosen range can be printed; says why not in a message box.
  bool Check() const;
  // The chosen pages; both stay as they are when every page is chosen.
  void Read(int& first_page, int& last_page) const;
};

// "Aceptar" and "Cancelar", closing `form` with OK or Cancel.
void AddOkCancelButtons(quarix::TForm* form, QBoxLayout* layout);

}  // namespace quintaral::report
