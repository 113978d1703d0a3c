// The one Qt application object that windows, fonts and PDF printing need,
// made on first use for test programs without a main of their own; on Qt's
// offscreen platform unless the caller chose another.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace quarix::app::prueba {

inline void AseguraAplicacion() {
  if (QCoreApplication::instance() != nullptr) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char nombre[] = "prueba";
  static char* argv[] = {nombre, nullptr};
  // Lives to the end of the program: windows of later tests need it.
  static QApplication* aplicacion = new QApplication(argc, argv);
  (void)aplicacion;
}

}  // namespace quarix::app::prueba
