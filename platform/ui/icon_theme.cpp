#include "platform/ui/icon_theme.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <iterator>

#include "platform/ui/controls/image_list.h"

namespace quarix {

namespace {

// A picture of a list: a theme icon, with the tick drawn over it where the
// picture stands for a marked row.
struct TImagen {
  const char* nombre;
  bool marcada = false;
};

// Window-header icons, by the index the windows ask for.
const TImagen kGrandes[] = {
    {"x-office-document"},              // 0
    {"accessories-text-editor"},        // 1 ledger editors
    {"x-office-address-book"},          // 2 clients and suppliers
    {"format-justify-fill"},            // 3 concepts, ledger by concept
    {"document-properties"},            // 4
    {"x-office-spreadsheet"},           // 5 income and expense book
    {"computer"},                       // 6 fixed assets
    {"x-office-calendar"},              // 7 due dates
    {"utilities-system-monitor"},       // 8 balances, provisions
    {"appointment-new"},                // 9 agenda, date ranges
    {"x-office-spreadsheet-template"},  // 10 auxiliary tables
    {"x-office-document-template"},     // 11 tax returns
    {"package-x-generic"},              // 12 stock
    {"package-x-generic"},              // 13 stock
    {"mail-message-new"},               // 14
    {"system-users"},                   // 15 companies
    {"x-office-address-book"},          // 16 client balances
    {"internet-mail"},                  // 17 mail
    {"printer"},                        // 18 listings
    {"preferences-desktop"},            // 19 working scope
    {"system-software-update"},         // 20 web update
    {"drive-harddisk"},                 // 21 reorganisation of files
    {"media-floppy"},                   // 22 backup and restore
    {"help-browser"},                   // 23 help
    {"internet-web-browser"},           // 24
    {"network-server"},                 // 25 remote server
    {"applications-system"},            // 26 various utilities
    {"preferences-system"},             // 27 settings
    {"system-lock-screen"},             // 28 login, security
    {"system-users"},                   // 29 access log
    {"emblem-readonly"},                // 30 change of access code
    {"printer"},                        // 31 support fax
    {"accessories-calculator"},         // 32 calculator
    {"system-log-out"},                 // 33 leave the program
    {"list-add"},                       // 34 add an income
    {"list-remove"},                    // 35 add an expense
    {"contact-new"},                    // 36 add a client
    {"document-new"},                   // 37 add a disbursement
    {"go-jump"},                        // 38 ledger by concept
    {"x-office-presentation"},          // 39 balances by concept
    {"document-open"},                  // 40
    {"folder-remote"},                  // 41 data access
};

// Button glyphs: close, print, search, add, delete, save, preview, accept.
const TImagen kBarra[] = {
    {"process-stop"},  {"document-print"},         {"edit-find"},   {"list-add"}, {"edit-delete"},
    {"document-save"}, {"document-print-preview"}, {nullptr, true},  // 7: the tick alone
};

// Company collapsed, company expanded, year not marked, year marked.
const TImagen kArbol[] = {
    {"folder"},
    {"folder-open"},
    {"x-office-calendar"},
    {"x-office-calendar", true},
};

struct TTabla {
  const TImagen* imagenes;
  int cuantas;
  int lado;
};

TTabla Tabla(TImageSet set) {
  switch (set) {
    case TImageSet::Large:
      return {kGrandes, static_cast<int>(std::size(kGrandes)), 32};
    case TImageSet::Bar:
      return {kBarra, static_cast<int>(std::size(kBarra)), 16};
    case TImageSet::Tree:
      return {kArbol, static_cast<int>(std::size(kArbol)), 16};
  }
  return {nullptr, 0, 16};
}

void PintaMarca(QPainter& p, const QRectF& r) {
  QPainterPath tick;
  tick.moveTo(r.left() + r.width() * 0.15, r.top() + r.height() * 0.55);
  tick.lineTo(r.left() + r.width() * 0.40, r.top() + r.height() * 0.80);
  tick.lineTo(r.left() + r.width() * 0.88, r.top() + r.height() * 0.22);
  p.setRenderHint(QPainter::Antialiasing);
  // A white edge keeps the tick readable over any picture under it.
  p.setPen(QPen(Qt::white, r.width() * 0.30, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
  p.setPen(
      QPen(QColor(0x2e, 0x8b, 0x22), r.width() * 0.17, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
}

QPixmap Marcada(const QIcon& fondo, int lado) {
  QPixmap px(lado, lado);
  px.fill(Qt::transparent);
  QPainter p(&px);
  if (!fondo.isNull()) {
    fondo.paint(&p, QRect(0, 0, lado, lado));
    // Over a picture the tick takes its lower right part.
    PintaMarca(p, QRectF(lado * 0.30, lado * 0.30, lado * 0.70, lado * 0.70));
  } else {
    PintaMarca(p, QRectF(0, 0, lado, lado));
  }
  return px;
}

}  // namespace

void UseIconTheme() {
  static const bool hecho = [] {
    QStringList rutas = QIcon::themeSearchPaths();
    for (const char* r : {"/usr/share/icons", "/usr/local/share/icons"})
      if (!rutas.contains(QLatin1String(r)) && QDir(QLatin1String(r)).exists())
        rutas << QLatin1String(r);
    QIcon::setThemeSearchPaths(rutas);
    QIcon::setThemeName(QStringLiteral("Tango"));
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    return true;
  }();
  (void)hecho;
}

QString ThemeIconName(TImageSet set, int index) {
  const TTabla t = Tabla(set);
  if (index < 0 || index >= t.cuantas || t.imagenes[index].nombre == nullptr) return {};
  return QLatin1String(t.imagenes[index].nombre);
}

int ImageSetCount(TImageSet set) { return Tabla(set).cuantas; }

QIcon ThemeIcon(const QString& name) {
  UseIconTheme();
  return QIcon::fromTheme(name);
}

QIcon ImageIcon(TImageSet set, int index) {
  const TTabla t = Tabla(set);
  if (index < 0 || index >= t.cuantas) return {};
  const TImagen& img = t.imagenes[index];
  QIcon icono = img.nombre ? ThemeIcon(QLatin1String(img.nombre)) : QIcon();
  if (!img.marcada) return icono;
  QIcon r;
  for (int lado : {16, 22, 32}) r.addPixmap(Marcada(icono, lado));
  return r;
}

void LoadImageSet(TImageList& list, TImageSet set) {
  for (int i = 0; i < ImageSetCount(set); ++i) list.Add(ImageIcon(set, i).pixmap(list.Size()));
}

QIcon GlyphForCaption(const QString& caption) {
  QString t = caption;
  t.remove(QLatin1Char('&'));
  t = t.trimmed();
  // Captions of the standard buttons and the glyph each one carries.
  static const struct {
    const char* caption;
    int glyph;
  } kGlifos[] = {{"Aceptar", 7},    {"Grabar", 5}, {"Imprimir", 1}, {"Vista previa", 6},
                 {"Visualizar", 6}, {"Salir", 0},  {"Cerrar", 0},   {"Cancelar", 0},
                 {"Buscar", 2},     {"Borrar", 4}, {"Eliminar", 4}};
  for (const auto& g : kGlifos)
    if (t.compare(QString::fromUtf8(g.caption), Qt::CaseInsensitive) == 0)
      return ImageIcon(TImageSet::Bar, g.glyph);
  // Help has no place in the button list; it shows the theme's help picture,
  // the one of the help entry of the side bar.
  if (t.compare(QStringLiteral("Ayuda"), Qt::CaseInsensitive) == 0)
    return ThemeIcon(QStringLiteral("help-browser"));
  return {};
}

void ApplyButtonGlyphs(QWidget* window) {
  if (window == nullptr) return;
  for (QPushButton* b : window->findChildren<QPushButton*>()) {
    if (!b->icon().isNull() || b->minimumWidth() == b->maximumWidth()) continue;
    const QIcon glifo = GlyphForCaption(b->text());
    if (!glifo.isNull()) b->setIcon(glifo);
  }
}

QIcon CheckMarkIcon(int size) { return QIcon(Marcada(QIcon(), size)); }

}  // namespace quarix
