// "Deducción art. 80 Bis Ley 35/2006": the wording of the article, the
// estimated annual base, the criterion and the deduction, which the user
// may correct before the record is written.
#pragma once

#include "platform/ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace quarix {
class TCalcEdit;
}

namespace quarix::app {

class TDlg80Bis : public TForm {
  Q_OBJECT

 public:
  explicit TDlg80Bis(QWidget* padre = nullptr);

  // The base, the proposed deduction and its criterion text.
  void Muestra(double base, double deduccion, const QString& criterio);
  double Deduccion() const;

  QTextEdit* Articulo = nullptr;
  QLineEdit* EditBase = nullptr;
  TCalcEdit* EditDeduccion = nullptr;
  QLabel* LabelCriterio = nullptr;
  QPushButton* BtnGrabar = nullptr;
};

}  // namespace quarix::app
