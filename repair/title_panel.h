// The white title band both windows of the tool carry: an icon, the title
// in large navy letters, the maker's name in grey and red, and (on the
// start window) the engine version.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace quarix {

struct TPanelTitulo {
  QWidget* panel = nullptr;
  QLabel* titulo = nullptr;
  QLabel* version = nullptr;  // null when not asked for
};

TPanelTitulo CreaPanelTitulo(QWidget* parent, const QString& titulo, bool conVersion);

}  // namespace quarix
