/*
 * Builds both gallery pages in the constructor through one helper, which lays the types out three
 * to a row and files each button in buttons_ under its type. A click passes the type to on_choose,
 * which is looked up at that moment, so it may be set after construction or left empty.
 */
#include "platform/ui/charts/chart_gallery.h"

#include <QGridLayout>
#include <QToolButton>

namespace quarix {

TChartGallery::TChartGallery(QWidget* parent) : QTabWidget(parent) {
  setObjectName(QStringLiteral("ChartGallery"));
  auto pagina = [this](const char* nombre, const QString& titulo,
                       const std::vector<TChartSeriesType>& tipos) {
    auto* hoja = new QWidget(this);
    hoja->setObjectName(QString::fromLatin1(nombre));
    auto* rejilla = new QGridLayout(hoja);
    int i = 0;
    for (TChartSeriesType t : tipos) {
      auto* b = new QToolButton(hoja);
      b->setObjectName(QStringLiteral("Tipo%1").arg(static_cast<int>(t)));
      b->setText(ChartSeriesTypeName(t));
      b->setMinimumSize(120, 48);
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      connect(b, &QToolButton::clicked, this, [this, t] {
        if (on_choose) on_choose(t);
      });
      rejilla->addWidget(b, i / 3, i % 3);
      buttons_[t] = b;
      ++i;
    }
    // Spare height goes to the empty row below the buttons: six types fill rows 0 and 1, so row 2
    // stretches.
    rejilla->setRowStretch((i + 2) / 3, 1);
    addTab(hoja, titulo);
  };
  // The gallery names as the chart pack shows them in Spanish.
  pagina("Standard", QStringLiteral("Estándar"), StandardChartTypes());
  pagina("Extended", QStringLiteral("Extendida"), ExtendedChartTypes());
}

// Answers null for a type that has no button.
QToolButton* TChartGallery::Button(TChartSeriesType type) const {
  auto it = buttons_.find(type);
  return it == buttons_.end() ? nullptr : it->second;
}

}  // namespace quarix
