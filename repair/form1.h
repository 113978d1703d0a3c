// The start window of the repair tool: the folder to work on, whether its
// sub-folders count, and the two runs (repair, upgrade), each in a modal
// run window.
#pragma once

#include <QString>
#include <memory>

#include "platform/ui/form.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quarix {

class TFolderEdit;
class TGradientPanel;
class TQuarixTable;

class TForm1 : public TForm {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void Button1Click();
  void Button2Click();
  void Button4Click();

  TFolderEdit* EditDirectorio() const { return editDirectorio_; }
  QCheckBox* CheckBoxSubdirectorios() const { return checkBoxSubdirectorios_; }
  QLabel* LabelVersion() const { return labelVersion_; }

 private:
  void FormCreate();
  void EjecutaProceso(bool actualizacion);

  QLabel* labelVersion_ = nullptr;
  TGradientPanel* draw3D1_ = nullptr;
  TFolderEdit* editDirectorio_ = nullptr;
  QCheckBox* checkBoxSubdirectorios_ = nullptr;
  // Read only for the engine's version text.
  std::unique_ptr<TQuarixTable> quarixTable1_;
};

}  // namespace quarix
