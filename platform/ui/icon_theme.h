// The program's pictures: a freely licensed icon theme installed with the
// system (Debian's tango-icon-theme), found by name whatever the desktop,
// and one table that says which picture each image index of the program
// shows. A picture the theme lacks comes out null, which the tests catch.
#pragma once

#include <QIcon>
#include <QString>

class QWidget;

namespace quarix {

class TImageList;

// The program's image lists, each reached by index.
enum class TImageSet {
  Large,  // window-header icons, 32x32
  Bar,    // button glyphs, 16x16
  Tree,   // nodes of the company and year trees
};

// Sets the theme name and its search path once; a desktop's own choice of
// theme would otherwise decide, and under Xvfb or offscreen there is none.
void UseIconTheme();

// The theme's name for picture `index` of `set`; empty outside the table.
QString ThemeIconName(TImageSet set, int index);
int ImageSetCount(TImageSet set);

// The theme's icon of that name (UseIconTheme done first).
QIcon ThemeIcon(const QString& name);
// Picture `index` of `set` as an icon; null outside the table.
QIcon ImageIcon(TImageSet set, int index);
// Appends every picture of `set` to `list`, in index order.
void LoadImageSet(TImageList& list, TImageSet set);

// The glyph of a button by its caption (accept, save, print, preview,
// close or cancel, search, delete); null for any other caption.
QIcon GlyphForCaption(const QString& caption);
// Gives every push button of `window` that has no picture of its own the
// glyph of its caption, as the standard buttons of the system carry. A
// button held at a fixed width keeps its text alone, which the glyph could
// push out of sight.
void ApplyButtonGlyphs(QWidget* window);

// A green tick drawn here (the theme has none): the accept glyph, and the
// sign on a marked year in the backup trees.
QIcon CheckMarkIcon(int size = 16);

}  // namespace quarix
