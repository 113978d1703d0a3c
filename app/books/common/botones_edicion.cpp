/*
 * Builds the two buttons as children of the window and returns their row unattached, so the caller
 * has to add it to a layout.
 */
#include "app/books/common/botones_edicion.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace quarix::app {

QHBoxLayout* BotonesGrabarSalir(QWidget* ventana, std::function<void()> grabar,
                                std::function<void()> salir) {
  auto* botones = new QHBoxLayout;
  botones->addStretch(1);
  auto* bGrabar = new QPushButton(QStringLiteral("Grabar"), ventana);
  bGrabar->setObjectName(QStringLiteral("BtnGrabar"));
  auto* bSalir = new QPushButton(QStringLiteral("Salir"), ventana);
  bSalir->setObjectName(QStringLiteral("BtnSalir"));
  botones->addWidget(bGrabar);
  botones->addWidget(bSalir);
  // With the window as context object, both connections end when it is destroyed.
  QObject::connect(bGrabar, &QPushButton::clicked, ventana, std::move(grabar));
  QObject::connect(bSalir, &QPushButton::clicked, ventana, std::move(salir));
  return botones;
}

}  // namespace quarix::app
