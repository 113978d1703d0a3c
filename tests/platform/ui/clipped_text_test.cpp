/*
 * Checks the helper that reports texts a window cuts off, using real widgets that are shown and
 * laid out. A table of cases runs one widget at a time through ClippedTexts and compares only
 * whether anything was reported. A second test compares the plain call, which sees the tab page on
 * show, with ClippedTextsOnEveryPage, which also visits the others. Both show the window and run
 * the event loop before asking, because sizes are settled only then.
 */
#include "platform/ui/testing/clipped_text.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/ui/testing/widget_driver.h"

namespace quarix {
namespace {

const QString kLargo = QStringLiteral("Un texto bastante largo que no cabe");

// Each case puts one widget in a window, shows it and asks the walker.
TEST(ClippedTextTest, FindsEachKindOfCutTextAndPassesWhatFits) {
  struct Caso {
    const char* que;
    // Builds the widget under the given parent and returns the one to put in the layout, which may
    // be a frame around the widget that matters.
    std::function<QWidget*(QWidget*)> crea;
    bool cortado;
  };
  const std::vector<Caso> casos = {
      {"label fixed narrow",
       [](QWidget* p) {
         auto* l = new QLabel(kLargo, p);
         l->setFixedWidth(40);
         return l;
       },
       true},
      {"label in a layout", [](QWidget* p) { return new QLabel(kLargo, p); }, false},
      {"label placed past its parent's edge",
       [](QWidget* p) {
         auto* marco = new QWidget(p);
         marco->setFixedSize(120, 30);
         auto* l = new QLabel(QStringLiteral("Título de la ventana"), marco);
         // The label has its full size, but starts at x = 60 in a frame 120 wide, so only 60
         // pixels are left for it. The cut comes from the parent, not from the label's own width.
         l->move(60, 5);
         l->adjustSize();
         return marco;
       },
       true},
      {"word-wrapped label",
       [](QWidget* p) {
         auto* l = new QLabel(kLargo, p);
         // With wrapping, the narrow width costs height instead of text, so this must not be
         // reported.
         l->setWordWrap(true);
         l->setFixedWidth(60);
         return l;
       },
       false},
      {"button fixed narrow",
       [](QWidget* p) {
         auto* b = new QPushButton(kLargo, p);
         b->setFixedWidth(50);
         return b;
       },
       true},
      {"button with a mnemonic that fits",
       [](QWidget* p) { return new QPushButton(QStringLiteral("&Aceptar"), p); }, false},
      {"check box fixed narrow",
       [](QWidget* p) {
         auto* c = new QCheckBox(kLargo, p);
         c->setFixedWidth(60);
         return c;
       },
       true},
      {"tabs that need scroll arrows",
       [](QWidget* p) {
         auto* t = new QTabWidget(p);
         for (int i = 0; i < 6; ++i)
           t->addTab(new QWidget, QStringLiteral("Pestaña número %1").arg(i));
         t->setFixedWidth(200);
         return t;
       },
       true},
      {"tabs that fit",
       [](QWidget* p) {
         auto* t = new QTabWidget(p);
         t->addTab(new QWidget, QStringLiteral("Uno"));
         t->addTab(new QWidget, QStringLiteral("Dos"));
         return t;
       },
       false},
      {"column heading cut",
       [](QWidget* p) {
         auto* v = new QTableView(p);
         auto* m = new QStandardItemModel(1, 2, v);
         m->setHorizontalHeaderLabels({QStringLiteral("Fecha"), QStringLiteral("Hora Entrada")});
         v->setModel(m);
         v->horizontalHeader()->resizeSection(1, 30);
         // Keeps the table itself wide enough, so that the 30 pixel section is what cuts "Hora
         // Entrada".
         v->setMinimumWidth(300);
         return v;
       },
       true},
  };
  for (const Caso& c : casos) {
    QWidget ventana;
    ventana.setObjectName(QStringLiteral("Ventana"));
    auto* lay = new QVBoxLayout(&ventana);
    // Left alignment lets the widget keep its own width; without it the layout could stretch it to
    // the window's.
    lay->addWidget(c.crea(&ventana), 0, Qt::AlignLeft);
    ventana.show();
    ProcessEventsFor(20);
    const QStringList r = ClippedTexts(&ventana);
    EXPECT_EQ(!r.isEmpty(), c.cortado) << c.que << ": " << r.join("; ").toStdString();
  }
}

TEST(ClippedTextTest, EveryPageOfATabWidgetIsLookedAtAndTheFirstPutBack) {
  QWidget ventana;
  auto* lay = new QVBoxLayout(&ventana);
  auto* tabs = new QTabWidget(&ventana);
  tabs->addTab(new QLabel(QStringLiteral("Cabe")), QStringLiteral("Uno"));
  auto* segunda = new QWidget;
  auto* corta = new QLabel(kLargo, segunda);
  corta->setObjectName(QStringLiteral("LabelCorta"));
  corta->setFixedWidth(30);
  tabs->addTab(segunda, QStringLiteral("Dos"));
  lay->addWidget(tabs);
  ventana.show();
  ProcessEventsFor(20);
  // The short label sits on the second page, which is hidden, so the plain call finds nothing.
  EXPECT_TRUE(ClippedTexts(&ventana).isEmpty());
  const QStringList r = ClippedTextsOnEveryPage(&ventana);
  ASSERT_EQ(r.size(), 1);
  EXPECT_TRUE(r[0].contains(QStringLiteral("LabelCorta"))) << r[0].toStdString();
  // Visiting the pages changes the current tab, so the helper has to put the first one back.
  EXPECT_EQ(tabs->currentIndex(), 0);
}

}  // namespace
}  // namespace quarix
