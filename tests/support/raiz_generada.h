// A data root generated in a temporary folder as on 17/05/2024, with the
// engine's components started and every message box answered by the test's
// script; for tests of windows that work on a root without opening a year
// (raiz_prueba.h opens one).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/date_time.h"
#include "platform/ui/testing/dialog_script.h"

namespace quarix::app::prueba {

inline TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

class RaizGenerada : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: \"" << caption.toStdString() << "\" | \"" << text.toStdString()
                    << "\"";
    };
  }
  void TearDown() override {
    FinalizeComponents();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
  TempFolder folder;
  TDialogScript script;
  std::string raiz;
};

}  // namespace quarix::app::prueba
