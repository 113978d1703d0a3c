// The one Qt application object that windows, fonts and PDF printing need,
// made on first use for test programs without a main of their own; on Qt's
// offscreen platform unless the caller chose another.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

namespace quarix::app::prueba {

// Ends the application made here once every test has run, so that what Qt
// and the font library hold is given back before the leak check.
class TEntornoAplicacion : public ::testing::Environment {
 public:
  explicit TEntornoAplicacion(QApplication* aplicacion) : aplicacion_(aplicacion) {}
  void TearDown() override {
    delete aplicacion_;
    aplicacion_ = nullptr;
  }

 private:
  QApplication* aplicacion_;
};

inline void AseguraAplicacion() {
  if (QCoreApplication::instance() != nullptr) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char nombre[] = "prueba";
  static char* argv[] = {nombre, nullptr};
  ::testing::AddGlobalTestEnvironment(new TEntornoAplicacion(new QApplication(argc, argv)));
}

}  // namespace quarix::app::prueba
