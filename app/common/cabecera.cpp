#include "app/common/cabecera.h"

#include <QFont>
#include <QLabel>
#include <algorithm>

#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/icon_theme.h"

namespace quarix::app {

namespace {

const TImageList* g_grandes = nullptr;
const TImageList* g_barra = nullptr;

// Without the main window (a window tried on its own) the pictures come
// straight from the icon table the main window's lists are filled from.
QPixmap DeBarra(int i) {
  return g_barra != nullptr ? g_barra->Picture(i)
                            : ImageIcon(TImageSet::Bar, i).pixmap(QSize(16, 16));
}

double Configurado(const char* campo) {
  if (DM == nullptr || !DM->Configu.Active()) return 0;
  db::TField* f = DM->Configu.FieldByName(campo);
  return f == nullptr || f->IsNull() ? 0 : f->AsFloat();
}

}  // namespace

void SetImagenesPrincipales(const TImageList* grandes, const TImageList* barra) {
  g_grandes = grandes;
  g_barra = barra;
}

void CargaIcono(int indice, QLabel* imagen) {
  if (imagen == nullptr || indice < 0) return;
  imagen->setPixmap(g_grandes != nullptr
                        ? g_grandes->Picture(indice)
                        : ImageIcon(TImageSet::Large, indice).pixmap(QSize(32, 32)));
}

QPixmap BitmapCerrar() { return DeBarra(0); }
QPixmap BitmapImprimir() { return DeBarra(1); }
QPixmap BitmapGrabar() { return DeBarra(5); }
QPixmap BitmapVisualizar() { return DeBarra(6); }
QPixmap BitmapAceptar() { return DeBarra(7); }

QColor ColorRGB(double valor) {
  const auto v = static_cast<unsigned long>(valor < 0 ? 0 : valor);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                static_cast<int>((v >> 16) & 0xFF));
}

void FormateaCabecera(TGradientPanel* panel, QLabel* etiqueta, QLabel* imagen, int icono) {
  if (panel != nullptr) {
    panel->setFixedHeight(39);
    panel->SetBevels(TBevel::bvLowered, TBevel::bvLowered);
    panel->SetGradientVisible(true);
    panel->SetDirection(TGradientDirection::gdRightLeft);
    // The headers styled here are the dialogs', whose title colours are the
    // second pair; 0 means "never configured".
    if (Configurado("Fondo2") != 0) {
      const QColor fondo = ColorRGB(Configurado("Fondo2"));
      panel->SetColors(Qt::white, fondo, fondo);
      panel->SetPanelColor(fondo);
    } else {
      panel->SetColors(Qt::white, QColor(106, 106, 255), Qt::blue);
      panel->SetPanelColor(Qt::blue);
    }
  }
  if (imagen != nullptr) imagen->move(20, 3);
  if (etiqueta != nullptr) {
    etiqueta->move(60, 6);
    QFont f(QStringLiteral("Verdana"), 14);
    f.setBold(true);
    etiqueta->setFont(f);
    QPalette p = etiqueta->palette();
    p.setColor(QPalette::WindowText,
               Configurado("Color2") != 0 ? ColorRGB(Configurado("Color2")) : QColor(Qt::black));
    etiqueta->setPalette(p);
    etiqueta->adjustSize();
    // The title is placed by hand: the band must stay wide enough to show it.
    if (panel != nullptr && etiqueta->parentWidget() == panel)
      panel->setMinimumWidth(
          std::max(panel->minimumWidth(), etiqueta->x() + etiqueta->width() + 20));
  }
  if (icono >= 0) CargaIcono(icono, imagen);
}

}  // namespace quarix::app
