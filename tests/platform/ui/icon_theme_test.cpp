/*
 * Checks that the icon theme supplies a visible picture for each index of the image sets, and that
 * forms and trees put those pictures to use. Icons are rendered to images and judged by their
 * pixels, because an icon object can exist and still draw nothing. The button test polishes a form
 * to have its glyphs assigned, and the tree test changes image indexes and reads the resulting
 * check states.
 */
#include "platform/ui/icon_theme.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/tree_view.h"
#include "platform/ui/form.h"

namespace quarix {
namespace {

// A picture that draws something: not null and not all transparent.
bool Pinta(const QIcon& icono, int lado) {
  const QImage img = icono.pixmap(lado, lado).toImage();
  if (img.isNull()) return false;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) > 0) return true;
  return false;
}

TEST(IconThemeTest, EveryIndexOfEveryListFindsItsPictureInTheTheme) {
  const struct {
    TImageSet set;
    const char* nombre;
    int lado;
  } listas[] = {
      {TImageSet::Large, "Large", 32}, {TImageSet::Bar, "Bar", 16}, {TImageSet::Tree, "Tree", 16}};
  for (const auto& l : listas) {
    // An empty set would pass the loop below without checking anything.
    ASSERT_GT(ImageSetCount(l.set), 0) << l.nombre;
    for (int i = 0; i < ImageSetCount(l.set); ++i)
      EXPECT_TRUE(Pinta(ImageIcon(l.set, i), l.lado))
          << l.nombre << " " << i << " (" << ThemeIconName(l.set, i).toStdString() << ")";
    // The count is one past the last index; there and at -1 the result is a null icon, not a
    // neighbouring picture.
    EXPECT_TRUE(ImageIcon(l.set, ImageSetCount(l.set)).isNull()) << l.nombre;
    EXPECT_TRUE(ImageIcon(l.set, -1).isNull()) << l.nombre;
  }
  // The theme is the one set here, not whatever the desktop would choose.
  EXPECT_EQ(QIcon::themeName(), QStringLiteral("Tango"));
}

TEST(IconThemeTest, AMarkedYearDiffersFromAnUnmarkedOneByAGreenTick) {
  const QImage sin = ImageIcon(TImageSet::Tree, 2).pixmap(16, 16).toImage();
  const QImage con = ImageIcon(TImageSet::Tree, 3).pixmap(16, 16).toImage();
  // The pixels are compared by position, so both images must have the same size.
  ASSERT_EQ(sin.size(), con.size());
  int verdes = 0;
  for (int y = 0; y < con.height(); ++y)
    for (int x = 0; x < con.width(); ++x) {
      const QColor c = con.pixelColor(x, y);
      // Counts pixels that changed and are green. White passes the green limit but fails the red
      // one, so a lighter background is not taken for the tick.
      if (con.pixel(x, y) != sin.pixel(x, y) && c.green() > 100 && c.red() < 100) ++verdes;
    }
  EXPECT_GT(verdes, 5);
}

TEST(IconThemeTest, StandardButtonsGetTheirGlyphAndOthersAndFixedOnesDoNot) {
  TForm f(QStringLiteral("TPrueba"), QStringLiteral("Prueba"));
  auto* lay = new QVBoxLayout(&f);
  // Captions match whatever their mnemonic mark or outer blanks: " &Salir " and "Im&primir" get a
  // glyph, Calcula does not.
  const struct {
    const char* texto;
    bool glifo;
  } casos[] = {{"&Aceptar", true},  {"Grabar", true}, {" &Salir ", true}, {"&Cancelar", true},
               {"Im&primir", true}, {"A&yuda", true}, {"Calcula", false}};
  std::vector<QPushButton*> botones;
  for (const auto& c : casos) {
    botones.push_back(new QPushButton(QString::fromUtf8(c.texto)));
    lay->addWidget(botones.back());
  }
  auto* fijo = new QPushButton(QStringLiteral("&Aceptar"));
  // A button of fixed width is left without a glyph even though its caption is a standard one.
  fijo->setFixedWidth(60);
  lay->addWidget(fijo);
  auto* propio = new QPushButton(ImageIcon(TImageSet::Large, 15), QStringLiteral("&Salir"));
  // The cache key identifies the icon's content, so an equal key afterwards shows that the button
  // kept its own picture.
  const qint64 clave = propio->icon().cacheKey();
  lay->addWidget(propio);
  // Polishing gives the buttons their glyphs, and it normally waits until the form is first shown.
  // The buttons must be in the form by then.
  f.ensurePolished();
  for (std::size_t i = 0; i < botones.size(); ++i)
    EXPECT_EQ(Pinta(botones[i]->icon(), 16), casos[i].glifo) << casos[i].texto;
  EXPECT_TRUE(fijo->icon().isNull());
  EXPECT_EQ(propio->icon().cacheKey(), clave);
}

TEST(IconThemeTest, TreeNodesWithTheCheckImagesShowTheirStateInACheckBox) {
  // Declared before the tree, which is given its address, so that it is destroyed after it.
  TImageList imagenes(QSize(16, 16));
  LoadImageSet(imagenes, TImageSet::Tree);
  TTreeView arbol;
  arbol.SetImages(&imagenes);
  // Index 2 now stands for unchecked and 3 for checked. Any other index, such as the 0 of the
  // company node, keeps its icon and has no check state.
  arbol.SetCheckImages(2, 3);
  QTreeWidgetItem* empresa = arbol.AddNode(nullptr, QStringLiteral("Empresa"), 0);
  QTreeWidgetItem* ano = arbol.AddNode(empresa, QStringLiteral("2024 EUR"), 2);
  EXPECT_FALSE(empresa->data(0, Qt::CheckStateRole).isValid());
  EXPECT_FALSE(empresa->icon(0).isNull());
  EXPECT_EQ(ano->checkState(0), Qt::Unchecked);
  arbol.SetImageIndex(ano, 3);
  EXPECT_EQ(ano->checkState(0), Qt::Checked);
  // The box only displays the state: the user cannot toggle it, and it follows the image index set
  // by the program.
  EXPECT_FALSE(ano->flags() & Qt::ItemIsUserCheckable);
  arbol.SetImageIndex(ano, 2);
  EXPECT_EQ(ano->checkState(0), Qt::Unchecked);
}

}  // namespace
}  // namespace quarix
