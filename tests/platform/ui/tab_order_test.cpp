// The Tab key follows the screen: a window whose fields were made in
// another order than they stand is walked with Tab as a user walks it, on
// each of its pages, and its numbered order is kept as a picture.
#include "platform/ui/tab_order.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include "platform/ui/testing/tab_walk.h"
#include "ui_test_fixture.h"

namespace quarix {
namespace {

class TabOrderTest : public UiTest {};

QLineEdit* Field(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

// The entry form's heading: made kind, party, date, text, number, but shown
// kind and date on the first row, party and number on the second, text on
// the third; a second page made bottom-up.
struct TVentana {
  QWidget window;
  QTabWidget* pages;
  TVentana() {
    auto* lay = new QVBoxLayout(&window);
    pages = new QTabWidget(&window);
    lay->addWidget(pages);
    auto* first = new QWidget;
    auto* grid = new QGridLayout(first);
    QLineEdit* kind = Field(first, "Tipo");
    QLineEdit* party = Field(first, "Cliente");
    QLineEdit* date = Field(first, "Fecha");
    QLineEdit* text = Field(first, "Concepto");
    QLineEdit* number = Field(first, "Factura");
    grid->addWidget(new QLabel(QStringLiteral("Tipo:")), 0, 0);
    grid->addWidget(kind, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Fecha:")), 0, 2);
    grid->addWidget(date, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Cliente:")), 1, 0);
    grid->addWidget(party, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Nº Factura:")), 1, 2);
    grid->addWidget(number, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Concepto:")), 2, 0);
    grid->addWidget(text, 2, 1, 1, 3);
    pages->addTab(first, QStringLiteral("Entrada"));
    auto* second = new QWidget;
    auto* column = new QVBoxLayout(second);
    QLineEdit* bottom = Field(second, "Abajo");
    QCheckBox* check = new QCheckBox(QStringLiteral("Marca"), second);
    check->setObjectName(QStringLiteral("Marca"));
    QLineEdit* top = Field(second, "Arriba");
    column->addWidget(top);
    column->addWidget(check);
    column->addWidget(bottom);
    pages->addTab(second, QStringLiteral("Otra"));
    auto* ok = new QPushButton(QStringLiteral("Grabar"), &window);
    ok->setObjectName(QStringLiteral("Grabar"));
    lay->addWidget(ok);
  }
  void Show() {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

// The fields' names, without Qt's own widgets (the page tabs).
QStringList Names(const QList<QWidget*>& widgets) {
  QStringList r;
  for (QWidget* w : widgets)
    if (!w->objectName().startsWith(QLatin1String("qt_"))) r << w->objectName();
  return r;
}

TEST_F(TabOrderTest, TheKeyboardFollowsTheScreenOnEveryPage) {
  TVentana v;
  KeepTabOrderOnScreen(&v.window);
  v.Show();
  TTabWalk walk = WalkTab(&v.window);
  EXPECT_EQ(walk.Mismatch(), QString());
  QStringList campos = Names(walk.visited);
  EXPECT_EQ(campos.join(' '), QStringLiteral("Tipo Fecha Cliente Factura Concepto Grabar"));
  EXPECT_TRUE(GrabTabOrder(
      &v.window, walk,
      QCoreApplication::applicationDirPath() + QStringLiteral("/tab_order_entrada.png")));
  // A page is laid out only when it shows: its order is kept then.
  v.pages->setCurrentIndex(1);
  walk = WalkTab(&v.window);
  EXPECT_EQ(walk.Mismatch(), QString());
  campos = Names(walk.visited);
  EXPECT_EQ(campos.join(' '), QStringLiteral("Arriba Marca Abajo Grabar"));
}

// A compound field (a frame whose inner edit takes the keys, as the date
// and lookup edits are) is one stop in its place, and a row of fields that
// shows only later, once the window is up, takes its place on the screen.
TEST_F(TabOrderTest, CompoundFieldsAndFieldsShownLaterKeepTheScreenOrder) {
  QWidget window;
  auto* grid = new QGridLayout(&window);
  // Made bottom-up: the later row first, then the compound date, then the text.
  QLineEdit* later = Field(&window, "Despues");
  auto* date = new QWidget(&window);
  date->setObjectName(QStringLiteral("Fecha"));
  auto* inner = new QHBoxLayout(date);
  inner->setContentsMargins(0, 0, 0, 0);
  QLineEdit* dateText = Field(date, "FechaTexto");
  auto* button = new QPushButton(QStringLiteral("..."), date);
  button->setFocusPolicy(Qt::NoFocus);
  inner->addWidget(dateText);
  inner->addWidget(button);
  date->setFocusProxy(dateText);
  QLineEdit* text = Field(&window, "Concepto");
  QLineEdit* first = Field(&window, "Tipo");
  grid->addWidget(first, 0, 0);
  grid->addWidget(date, 0, 1);
  grid->addWidget(text, 1, 0, 1, 2);
  grid->addWidget(later, 2, 0, 1, 2);
  later->hide();
  KeepTabOrderOnScreen(&window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  later->show();
  QCoreApplication::processEvents();
  const TTabWalk walk = WalkTab(&window);
  EXPECT_EQ(walk.Mismatch().toStdString(), "");
  QStringList nombres;
  for (QWidget* w : walk.visited) nombres << TabFieldName(w);
  EXPECT_EQ(nombres.join(' ').toStdString(), "Tipo Fecha Concepto Despues");
}

// The walk itself tells a window whose keyboard does not follow the screen.
TEST_F(TabOrderTest, TheWalkNamesBothOrdersWhenTheyDiffer) {
  TVentana v;
  v.Show();
  const TTabWalk walk = WalkTab(&v.window);
  EXPECT_TRUE(walk.Mismatch().contains(QStringLiteral("Tab: ")));
  EXPECT_TRUE(walk.Mismatch().contains(QStringLiteral("Cliente > Fecha")));
  EXPECT_TRUE(walk.Mismatch().contains(QStringLiteral("Fecha > Cliente")));
}

}  // namespace
}  // namespace quarix
