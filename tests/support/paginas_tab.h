// Walks every page of a window's tabs with the Tab key, as the user sees
// each one, and expects the keyboard to follow the screen; each walk is
// painted with its numbered order in `carpeta` (and in
// QUINTARAL_KEEP_PICTURES when set).
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include "platform/ui/testing/tab_walk.h"
#include "platform/ui/testing/widget_driver.h"

namespace quarix::app::prueba {

inline void RecorrePaginasConTab(QWidget* ventana, const QString& nombre, const QDir& carpeta) {
  const QString guarda = qEnvironmentVariable("QUINTARAL_KEEP_PICTURES");
  QTabWidget* paginas = ventana->findChild<QTabWidget*>();
  const int n = paginas ? paginas->count() : 1;
  for (int p = 0; p < n; ++p) {
    if (paginas) {
      if (!paginas->isTabEnabled(p) || !paginas->isTabVisible(p)) continue;
      paginas->setCurrentIndex(p);
      ProcessEventsFor(20);
    }
    SCOPED_TRACE(p);
    const TTabWalk walk = WalkTab(ventana);
    EXPECT_EQ(walk.problem.toStdString(), "");
    EXPECT_EQ(walk.Mismatch().toStdString(), "");
    EXPECT_GE(walk.visited.size(), 2);
    const QString png = QStringLiteral("%1_%2_tab.png").arg(nombre.toLower()).arg(p);
    EXPECT_TRUE(GrabTabOrder(ventana, walk, carpeta.filePath(png)));
    if (!guarda.isEmpty()) GrabTabOrder(ventana, walk, guarda + '/' + png);
  }
}

}  // namespace quarix::app::prueba
