// Asks for the name under which a return's record file is saved for
// presentation, proposing one. Created for each use: a window kept across
// returns would carry the previous name into the next.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/form.h"

class QPushButton;

namespace quarix {
class TPathEdit;
}

namespace quarix::app {

class TFormBOE : public TForm {
  Q_OBJECT

 public:
  explicit TFormBOE(QWidget* parent = nullptr);

  TPathEdit* FilenameEdit = nullptr;
  QPushButton* BtnGrabar = nullptr;
  QPushButton* BtnCancelar = nullptr;
};

// Shows TFormBOE with the proposed name, its folder created first (with its
// parents) when missing; the chosen name, or nothing when cancelled.
std::optional<std::string> PideNombreBOE(const std::string& propuesto, QWidget* parent = nullptr);

}  // namespace quarix::app
