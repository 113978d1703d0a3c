/*
 * Builds a complete main window from the platform's controls, with fixed Spanish texts and glyphs
 * painted at run time. CreateSampleMainWindow assembles it from the outside in: menu, side bar,
 * one MDI child with a header and a tree, then the status bar. Object names are set along the way
 * because SampleWindowNames lists those that users of the window can look up, so renaming a
 * control means changing both functions. The two image lists are shared by the windows created in
 * one process.
 */
#include "sample_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/ui/controls/clock_label.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/led.h"
#include "platform/ui/controls/menu_builder.h"
#include "platform/ui/controls/outlook_bar.h"
#include "platform/ui/controls/status_bar.h"
#include "platform/ui/controls/tree_view.h"

namespace quarix {

namespace {

// Glyphs drawn here, so the sample needs no picture files.
QPixmap Glyph(int size, QColor color, QChar letter) {
  QPixmap p(size, size);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(color);
  painter.setPen(color.darker(150));
  // Inset by one pixel so that the outline is not cut at the edge. For size 32 the box is 30 by 30
  // with a corner radius of 6.4.
  painter.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 5.0, size / 5.0);
  painter.setPen(Qt::white);
  QFont f = painter.font();
  f.setBold(true);
  // Integer arithmetic: a 32 pixel glyph gets a 19 pixel letter, a 16 pixel one gets 9.
  f.setPixelSize(size * 3 / 5);
  painter.setFont(f);
  painter.drawText(p.rect(), Qt::AlignCenter, QString(letter));
  return p;
}

}  // namespace

// Of the side bar's buttons, just those in the group that starts active are listed; BtnCuentas and
// Button9 sit in the other groups and are left out. A name added here must match a setObjectName
// or a name passed to the bar.
QStringList SampleWindowNames() {
  return {"FormPrincipal",    "PanelBar",     "Bar",          "HeaderVista", "HeaderVarios",
          "HeaderAlta",       "Button3",      "Button7",      "Button15",    "CheckA1",
          "Cabecera",         "TreeEmpresas", "Panel1",       "Reloj",       "LedFiltro",
          "LabelActividades", "LedDatos",     "LabelRefresco"};
}

// The window is returned hidden and was given no parent, so the caller shows it and disposes of
// it.
TMdiParentForm* CreateSampleMainWindow() {
  auto* form = new TMdiParentForm("TFormPrincipal", "FormPrincipal");
  form->SetCaption("Quintaral  v. 2014");
  form->resize(900, 650);

  // Static because the bar and the tree receive their addresses, which must stay valid as long as
  // those controls live. The count check fills them on the first call; without it a second window
  // would add the glyphs again.
  static TImageList bar_images(QSize(32, 32));
  static TImageList large_images(QSize(16, 16));
  if (bar_images.Count() == 0) {
    const QColor colors[] = {QColor(30, 110, 200), QColor(200, 80, 30), QColor(40, 150, 60)};
    // Seven letters give indexes 0 to 6, in the same order in both lists. Colours repeat every
    // three: index 3, the letter C, takes colour 0 again.
    const QString letters = QStringLiteral("IBPCEKS");
    for (int i = 0; i < letters.size(); ++i) {
      bar_images.Add(Glyph(32, colors[i % 3], letters[i]));
      large_images.Add(Glyph(16, colors[i % 3], letters[i]));
    }
  }

  // A row's third value names its parent row and is empty for a top-level menu; false in the
  // fourth hides the item. Salir1 alone has a handler, and it closes this same window.
  BuildMainMenu(
      form->MenuBar(),
      {{"General1", "&General", "", true, nullptr},
       {"ConectarconServidorRemoto1", "Conectar con Servidor Remoto", "General1", false, nullptr},
       {"Empresas1", "Seleccionar Empresa y Ejercicio", "General1", true, nullptr},
       {"N1", "-", "General1", true, nullptr},
       {"Salir1", "Salir", "General1", true, [form] { form->Close(); }},
       {"Impuestos1", "Impuestos", "", true, nullptr},
       {"ImpresinModelosOficialesAEAT1", "Impresión Modelos Oficiales A.E.A.T.", "Impuestos1",
        false, nullptr},
       {"Ayuda1", "Ayuda", "", true, nullptr},
       {"Acercade1", "Acerca de...", "Ayuda1", true, nullptr}});

  auto* panel_bar = new QWidget(form);
  panel_bar->setObjectName("PanelBar");
  panel_bar->setFixedWidth(102);
  auto* panel_layout = new QVBoxLayout(panel_bar);
  panel_layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new TOutlookBar(panel_bar);
  bar->setObjectName("Bar");
  bar->SetImages(&bar_images);
  panel_layout->addWidget(bar);
  // The returned group numbers are needed below to place the buttons, so groups come first.
  int vista = bar->AddGroup("HeaderVista", "Vista", "Grupo Vista");
  int varios = bar->AddGroup("HeaderVarios", "Varios", "Grupo Varios");
  int alta = bar->AddGroup("HeaderAlta", "Añadir", "Grupo Añadir");
  // The number before the handler is an index into bar_images and has to stay below the seven
  // glyphs added above.
  bar->AddButton(vista, "BtnCuentas", "Ingresos", "Libro de Ingresos / Gastos", 0, nullptr);
  bar->AddButton(varios, "Button3", "Empresas", "Seleccionar empresa", 3, nullptr);
  bar->AddButton(varios, "Button7", "Calculadora", "", 4, nullptr);
  bar->AddButton(varios, "Button15", "Salir", "Salir de Quintaral", 6, nullptr);
  auto* check = new QCheckBox("Actividad 1");
  check->setObjectName("CheckA1");
  check->setChecked(true);
  bar->AddWidget(varios, check);
  bar->AddButton(alta, "Button9", "Ingreso", "Añadir nuevo Ingreso", 0, nullptr);
  // Opens the group whose buttons appear in SampleWindowNames; another choice here would hide
  // them.
  bar->SetActiveGroup(varios);
  // Position 0 puts the bar ahead of what the body layout already holds.
  form->BodyLayout()->insertWidget(0, panel_bar);

  // A window of the MDI area: header band and the tree of companies.
  auto* child = new TForm("TFormSelecEmp", "FormSelecEmp");
  child->SetCaption("Empresas y ejercicios");
  auto* child_layout = new QVBoxLayout(child);
  child_layout->setContentsMargins(0, 0, 0, 0);
  auto* header = new TGradientPanel(child);
  header->setObjectName("Cabecera");
  header->setFixedHeight(39);
  header->SetBevels(TBevel::bvLowered, TBevel::bvLowered);
  auto* header_layout = new QHBoxLayout(header);
  auto* title = new QLabel("Empresas", header);
  title->setObjectName("LabelTitulo");
  QFont tf("Verdana", 14);
  tf.setBold(true);
  title->setFont(tf);
  header_layout->addSpacing(40);
  header_layout->addWidget(title);
  child_layout->addWidget(header);
  auto* tree = new TTreeView(child);
  tree->setObjectName("TreeEmpresas");
  tree->SetImages(&large_images);
  // The returned item becomes the parent of the two year rows, which also carry their year as a
  // number. The second company has no years.
  QTreeWidgetItem* company = tree->AddNode(nullptr, "Peluquería Ibáñez, S.L.", 3, 4);
  tree->AddNode(company, "Ejercicio 2009", 1, 2, 2009);
  tree->AddNode(company, "Ejercicio 2010", 1, 2, 2010);
  tree->AddNode(nullptr, "Asesoría Llull", 3, 4);
  // Has to follow the adding of nodes, because it expands the items that exist at that moment.
  tree->expandAll();
  // Stretch 1 gives the tree the height left over by the 39 pixel header.
  child_layout->addWidget(tree, 1);
  form->AddMdiChild(child);

  auto* status = new TStatusBar(form);
  status->setObjectName("Panel1");
  auto* clock = new TClock;
  clock->setObjectName("Reloj");
  status->AddWidget(clock, 80);
  auto* filtro = new QWidget;
  filtro->setObjectName("Panel2");
  auto* filtro_layout = new QHBoxLayout(filtro);
  filtro_layout->setContentsMargins(2, 0, 2, 0);
  auto* led_filtro = new TLed;
  led_filtro->setObjectName("LedFiltro");
  led_filtro->SetColor(Qt::red);
  led_filtro->SetLit(true);
  auto* label_act = new QLabel("Actividades Filtradas");
  label_act->setObjectName("LabelActividades");
  filtro_layout->addWidget(led_filtro);
  filtro_layout->addWidget(label_act);
  status->AddWidget(filtro, 200);
  auto* datos = new QWidget;
  datos->setObjectName("Panel3");
  auto* datos_layout = new QHBoxLayout(datos);
  datos_layout->setContentsMargins(2, 0, 2, 0);
  // Left in its initial colour and state, unlike LedFiltro, which is red and lit.
  auto* led_datos = new TLed;
  led_datos->setObjectName("LedDatos");
  auto* label_ref = new QLabel("Refresco datos");
  label_ref->setObjectName("LabelRefresco");
  datos_layout->addWidget(led_datos);
  datos_layout->addWidget(label_ref);
  status->AddWidget(datos, 160);
  status->AddPanel(0, "");
  form->BottomLayout()->addWidget(status);
  return form;
}

}  // namespace quarix
