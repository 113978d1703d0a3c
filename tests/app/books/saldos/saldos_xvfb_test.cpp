// The concept balance window on its monthly chart page under a real X
// server, taken by the screenshot helper: the picture has the window's size
// and the chart is drawn. The picture stays in the build folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

namespace {

TEST(SaldosXvfb, TheMonthlyChartPageIsTakenAtTheWindowsSizeWithItsChart) {
#ifndef QUINTARAL_SALDOS_DEMO
  GTEST_SKIP() << "the demo program is not built";
#else
  for (const char* tool : {"xvfb-run", "xdotool", "import"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
  const QString script =
      QStringLiteral(QUINTARAL_TEST_DIR) + QStringLiteral("/../../../../scripts/ui_screenshot.sh");
  const QString png =
      QStringLiteral(QUINTARAL_BUILD_DIR) + QStringLiteral("/saldos_graficos_mensuales.png");
  QFile::remove(png);
  QProcess run;
  run.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
  run.setProcessEnvironment(env);
  run.start(script, {png, QStringLiteral("Saldos y Gráficos por Conceptos"),
                     QStringLiteral(QUINTARAL_SALDOS_DEMO)});
  ASSERT_TRUE(run.waitForFinished(180000));
  const QString salida = QString::fromUtf8(run.readAll());
  ASSERT_EQ(run.exitCode(), 0) << salida.toStdString();
  const QRegularExpressionMatch m = QRegularExpression("window (\\d+) (\\d+)x(\\d+)").match(salida);
  ASSERT_TRUE(m.hasMatch()) << salida.toStdString();
  const QImage imagen(png);
  ASSERT_FALSE(imagen.isNull());
  EXPECT_EQ(imagen.size(), QSize(1000, 680));
  EXPECT_EQ(imagen.size(), QSize(m.captured(2).toInt(), m.captured(3).toInt()));
  // The chart fills the middle of the page: bars, axes and labels there.
  QSet<QRgb> colores;
  for (int x = 150; x < 850; x += 2)
    for (int y = 250; y < 600; y += 2) colores.insert(imagen.pixel(x, y));
  EXPECT_GT(colores.size(), 3);
#endif
}

}  // namespace
