// The about box scrolls its credits and closes on any click or key.
#include "app/main/about_box.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"

namespace quarix::app {
namespace {

TEST(AboutBoxTest, TheAboutBoxScrollsItsCreditsAndClosesOnAnyClickOrKey) {
  TDialogScript script;
  // A dialog or message without a scripted answer fails the test, with its caption and text in the
  // report.
  script.on_unscripted = [](const QString& caption, const QString& text) {
    ADD_FAILURE() << "Unanswered: \"" << caption.toStdString() << "\" | \"" << text.toStdString()
                  << "\"";
  };
  TAboutBox f;
  EXPECT_EQ(f.Caption(), "Acerca de Quintaral");
  EXPECT_EQ(f.Version()->text(), "Versión 2014");
  EXPECT_EQ(f.Timer()->interval(), 90);
  f.show();
  EXPECT_TRUE(f.Timer()->isActive());
  // No events are processed between reading y and calling Desplaza(), so the running timer adds no
  // step of its own and the move is exactly one pixel up.
  const int y = f.Creditos()->y();
  f.Desplaza();
  EXPECT_EQ(f.Creditos()->y(), y - 1);
  Click(f.Creditos());
  EXPECT_EQ(f.ModalResult(), mrOk);
  EXPECT_FALSE(f.Timer()->isActive());

  // A second box is needed: the first already holds mrOk, so it could not show that the key set
  // the result.
  TAboutBox g;
  g.show();
  FocusWidget(&g);
  PressKey(Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(g.ModalResult(), mrOk);
}

}  // namespace
}  // namespace quarix::app
