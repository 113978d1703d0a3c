/*
 * Exercises the program's own widgets one by one: menus, timer, side bar, tabs, tree, gradient
 * panel and lamp, plus the sample window that combines several of them. State is checked through
 * the widgets' accessors, and drawing through pixels of a grabbed picture. The last test stands
 * apart from the fixture: it starts the demo program through a shell script under a separate X
 * server and is skipped where the tools for that are lacking.
 */
#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QToolButton>

#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/led.h"
#include "platform/ui/controls/menu_builder.h"
#include "platform/ui/controls/outlook_bar.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/controls/timer.h"
#include "platform/ui/controls/tree_view.h"
#include "sample_window.h"
#include "ui_test_fixture.h"

namespace quarix {
namespace {

class ControlsTest : public UiTest {};

// Distinct colours of a picture, up to a small bound.
int Colours(const QImage& image) {
  QSet<QRgb> seen;
  // Samples every third pixel in both directions, which is enough to tell a painted window from a
  // blank one.
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) {
      seen.insert(image.pixel(x, y));
      // Stops at 17 colours, so the result is a bound and not a full count; callers can only ask
      // whether it is above 16.
      if (seen.size() > 16) return seen.size();
    }
  return seen.size();
}

TEST_F(ControlsTest, SampleWindowGrabsToPngAndShowsEveryNamedWidget) {
  std::unique_ptr<TMdiParentForm> form(CreateSampleMainWindow());
  form->show();
  QString png = temp_.filePath("principal.png");
  ASSERT_TRUE(GrabToPng(form.get(), png));
  QImage image(png);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), form->size());
  EXPECT_GT(Colours(image), 16);
  EXPECT_EQ(MissingVisibleWidgets(form.get(), SampleWindowNames()), QStringList());

  // Hidden items are built, but hidden; the side bar shows one group's page.
  QAction* remoto = FindMenuItem(form->MenuBar(), "ConectarconServidorRemoto1");
  // A wrong item name gives null here, so the test stops before using it.
  ASSERT_NE(remoto, nullptr);
  EXPECT_FALSE(remoto->isVisible());
  EXPECT_TRUE(FindMenuItem(form->MenuBar(), "Empresas1")->isVisible());
  EXPECT_TRUE(FindMenuItem(form->MenuBar(), "N1")->isSeparator());
  EXPECT_FALSE(FindMenuItem(form->MenuBar(), "ImpresinModelosOficialesAEAT1")->isVisible());
  EXPECT_EQ(form->MenuBar()->actions().size(), 3);
  // BtnCuentas and Button3 belong to different groups of the side bar, of which only one is open.
  EXPECT_FALSE(FindWidget(form.get(), "BtnCuentas")->isVisible());
  EXPECT_TRUE(FindWidget(form.get(), "Button3")->isVisible());
}

TEST_F(ControlsTest, MenuItemsRunTheirActionAndUnknownParentsAreRefused) {
  QMenuBar bar;
  int clicks = 0;
  // Each entry names its parent by the first string, and an empty parent puts it on the bar
  // itself. Realizar1 is thus two levels down, below Copias1 and Utilidades1.
  BuildMainMenu(&bar, {{"Utilidades1", "&Utilidades", "", true, nullptr},
                       {"Copias1", "&Copias de seguridad", "Utilidades1", true, nullptr},
                       {"Realizar1", "Realizar &copias", "Copias1", true, [&] { ++clicks; }}});
  QAction* realizar = FindMenuItem(&bar, "Realizar1");
  ASSERT_NE(realizar, nullptr);
  EXPECT_EQ(realizar->text(), "Realizar &copias");
  realizar->trigger();
  EXPECT_EQ(clicks, 1);
  // A parent that no entry defines is refused with an exception, so a misspelt name can't silently
  // lose a menu item.
  EXPECT_THROW(BuildPopupMenu(nullptr, "Popup", {{"X1", "X", "NoExiste", true, nullptr}}),
               std::invalid_argument);
  // The popup is built without a parent, so the test has to own it.
  std::unique_ptr<QMenu> popup(
      BuildPopupMenu(nullptr, "PopupMenu1", {{"Ver1", "Ver", "", true, [&] { clicks += 10; }}}));
  FindMenuItem(popup.get(), "Ver1")->trigger();
  // 1 from the menu bar's item plus 10 from the popup's, which shows that each trigger ran its own
  // action once.
  EXPECT_EQ(clicks, 11);
}

TEST_F(ControlsTest, TimerWithIntervalZeroNeverTicks) {
  TTimer zero;
  int zero_ticks = 0;
  zero.on_timer = [&] { ++zero_ticks; };
  // A bare Qt timer with interval 0 would fire on each pass of the event loop; here zero means
  // that it doesn't run, even when enabled.
  zero.SetInterval(0);
  zero.SetEnabled(true);
  TTimer negative;
  int negative_ticks = 0;
  negative.on_timer = [&] { ++negative_ticks; };
  negative.SetInterval(-5);
  // A working timer in the same loop shows the loop did run.
  TTimer control;
  int control_ticks = 0;
  control.on_timer = [&] { ++control_ticks; };
  // This timer is never enabled by hand and still ticks, so timers start enabled, and the silence
  // of the negative one is due to its interval.
  control.SetInterval(10);
  ProcessEventsFor(200);
  EXPECT_EQ(zero_ticks, 0);
  EXPECT_EQ(negative_ticks, 0);
  EXPECT_GT(control_ticks, 0);
  control.SetEnabled(false);
  // The count is taken after the timer is disabled; a tick in the next 50 ms would change it.
  int stopped_at = control_ticks;
  ProcessEventsFor(50);
  EXPECT_EQ(control_ticks, stopped_at);
}

TEST_F(ControlsTest, OutlookBarShowsOnlyTheActiveGroup) {
  TOutlookBar bar;
  int a = bar.AddGroup("HeaderVista", "Vista", "Grupo Vista");
  int b = bar.AddGroup("HeaderVarios", "Varios", "Grupo Varios");
  int clicked = 0;
  QToolButton* ingresos = bar.AddButton(a, "BtnCuentas", "Ingresos", "Libro de Ingresos / Gastos",
                                        0, [&] { ++clicked; });
  QToolButton* salir = bar.AddButton(b, "Button15", "Salir", "Salir de Quintaral", 1, nullptr);
  bar.show();
  EXPECT_EQ(bar.ActiveGroup(), a);
  EXPECT_TRUE(ingresos->isVisible());
  EXPECT_FALSE(salir->isVisible());
  // A click on a group's header opens that group and hides the buttons of the one open before.
  Click(bar.GroupHeader(b));
  EXPECT_EQ(bar.ActiveGroup(), b);
  EXPECT_FALSE(ingresos->isVisible());
  EXPECT_TRUE(salir->isVisible());
  EXPECT_EQ(bar.GroupHeader(b)->toolTip(), "Grupo Varios");
  EXPECT_EQ(salir->toolTip(), "Salir de Quintaral");
  // The button is hidden by now, but click() still runs the action: hiding a group doesn't disable
  // its buttons.
  ingresos->click();
  EXPECT_EQ(clicked, 1);
}

TEST_F(ControlsTest, PageControlHidesAndShowsTabsInPlace) {
  TPageControl pages;
  pages.AddPage("TabIngresos", "Ingresos");
  pages.AddPage("TabGastos", "Gastos");
  pages.AddPage("TabResumen", "Resumen");
  pages.SetTabVisible("TabGastos", false);
  EXPECT_FALSE(pages.TabVisible("TabGastos"));
  EXPECT_TRUE(pages.TabVisible("TabResumen"));
  pages.SetTabVisible("TabGastos", true);
  // The tab returns between its neighbours, at index 1, and isn't added at the end.
  EXPECT_EQ(pages.indexOf(pages.Page("TabGastos")), 1);
  pages.SetActivePage("TabResumen");
  // Index 2 counts the three tabs, with TabGastos visible again.
  EXPECT_EQ(pages.ActivePageIndex(), 2);
}

TEST_F(ControlsTest, TreeNodesKeepTheirImageIndexes) {
  TImageList images;
  for (int i = 0; i < 5; ++i) {
    QPixmap p(16, 16);
    // Image i is plain red of strength i * 50, so a pixel tells which image was drawn: 50 for
    // image 1 and 100 for image 2.
    p.fill(QColor(i * 50, 0, 0));
    images.Add(p);
  }
  TTreeView tree;
  tree.SetImages(&images);
  // The two numbers are the image index of the node at rest and the one while it is selected; the
  // last argument is data kept with the node.
  QTreeWidgetItem* empresa = tree.AddNode(nullptr, "Empresa", 3, 4, "EMP");
  QTreeWidgetItem* year = tree.AddNode(empresa, "2009", 1, 2, 2009);
  EXPECT_EQ(TTreeView::ImageIndex(year), 1);
  EXPECT_EQ(TTreeView::SelectedIndex(year), 2);
  EXPECT_EQ(TTreeView::NodeData(year).toInt(), 2009);
  EXPECT_EQ(TTreeView::NodeData(empresa).toString(), "EMP");
  tree.setCurrentItem(year);
  // While selected, the node shows image 2, hence red 100; once another node is current it goes
  // back to image 1, red 50.
  EXPECT_EQ(year->icon(0).pixmap(16, 16).toImage().pixel(8, 8), QColor(100, 0, 0).rgb());
  tree.setCurrentItem(empresa);
  EXPECT_EQ(year->icon(0).pixmap(16, 16).toImage().pixel(8, 8), QColor(50, 0, 0).rgb());
}

TEST_F(ControlsTest, GradientPanelAndLedPaintTheirColours) {
  TGradientPanel panel;
  panel.resize(200, 39);
  panel.SetColors(Qt::white, QColor(106, 106, 255), Qt::blue);
  panel.SetDirection(TGradientDirection::gdRightLeft);
  QImage img = panel.grab().toImage();
  // Allows 3 steps per channel, because the pixels sampled needn't fall exactly on the three given
  // colours.
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
  };
  // Right to left: the start colour at the right edge.
  EXPECT_TRUE(near(img.pixel(199, 20), Qt::white));
  // Half-way along the 200 pixels stands the middle colour.
  EXPECT_TRUE(near(img.pixel(100, 20), QColor(106, 106, 255)));
  EXPECT_TRUE(near(img.pixel(0, 20), Qt::blue));
  // With the gradient off, the panel is filled with its plain colour.
  panel.SetGradientVisible(false);
  panel.SetPanelColor(Qt::red);
  img = panel.grab().toImage();
  EXPECT_EQ(QColor(img.pixel(100, 20)), QColor(Qt::red));

  TLed led;
  led.resize(16, 16);
  led.SetColor(QColor(255, 0, 0));
  led.SetLit(true);
  QColor lit = led.grab().toImage().pixel(10, 10);
  led.SetLit(false);
  QColor dark = led.grab().toImage().pixel(10, 10);
  // The limits leave a wide gap between lit and dark, so the test doesn't depend on the exact
  // shades.
  EXPECT_GT(lit.red(), 150);
  EXPECT_LT(dark.red(), 100);
}

// The sample window under a real X server, taken by the screenshot helper.
TEST(XvfbScreenshot, DemoWindowIsTakenAtItsOwnSize) {
  for (const char* tool : {"xvfb-run", "xdotool", "import"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
  QString source = QStringLiteral(QUINTARAL_TEST_DIR);
  QString script = source + "/../../../scripts/ui_screenshot.sh";
  QString demo = QCoreApplication::applicationDirPath() + "/../platform/ui/quintaral_ui_demo";
  ASSERT_TRUE(QFileInfo::exists(demo)) << demo.toStdString();
  QTemporaryDir dir;
  QString png = dir.filePath("demo.png");
  QProcess run;
  // The script's error output joins its normal output, so a failure message shows both.
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(script, {png, "Quintaral", demo});
  // Two minutes at most, as the script has a server and the demo to start.
  ASSERT_TRUE(run.waitForFinished(120000));
  QString out = QString::fromUtf8(run.readAll());
  ASSERT_EQ(run.exitCode(), 0) << out.toStdString();
  // The script is expected to print a line such as "window 123 900x650"; the groups are the
  // window's id, width and height.
  QRegularExpressionMatch m = QRegularExpression("window (\\d+) (\\d+)x(\\d+)").match(out);
  ASSERT_TRUE(m.hasMatch()) << out.toStdString();
  QImage image(png);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(900, 650));
  // The picture must match the size the script reported as well as the fixed 900 by 650, so a grab
  // of the whole screen would fail.
  EXPECT_EQ(image.size(), QSize(m.captured(2).toInt(), m.captured(3).toInt()));
  EXPECT_GT(Colours(image), 16);
}

}  // namespace
}  // namespace quarix
