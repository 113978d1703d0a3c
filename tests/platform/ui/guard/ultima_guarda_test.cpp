#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <vector>

#include "platform/db/db_errors.h"
#include "platform/db/read_only_error.h"
#include "platform/ui/guarded_application.h"
#include "platform/ui/message_box.h"

namespace quarix {
namespace {

class UltimaGuarda : public ::testing::Test {
 protected:
  void SetUp() override {
    previo_ = SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      cajas_.push_back(r);
      return mrOk;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(previo_);
    SetExceptionText({});
  }
  std::vector<TMessageBoxRequest> cajas_;
  TMessageBoxHandler previo_;
};

// A button whose slot throws, clicked twice as a user would: each click gets
// its box and the window goes on taking clicks.
TEST_F(UltimaGuarda, ElBotonQueFallaMuestraLaCajaYSigueFuncionando) {
  QPushButton boton(QStringLiteral("Añadir"));
  boton.show();
  int pulsaciones = 0;
  QObject::connect(&boton, &QPushButton::clicked, [&] {
    ++pulsaciones;
    throw db::EReadOnlyDataSet(
        "Diario: No se puede modificar un conjunto de datos de solo lectura");
  });
  SetExceptionText([](const std::exception& e) {
    return dynamic_cast<const db::EReadOnlyDataSet*>(&e)
               ? QStringLiteral(
                     "La carpeta de datos /datos es de solo lectura: podrá consultar "
                     "pero no grabar")
               : QString::fromUtf8(e.what());
  });
  QTest::mouseClick(&boton, Qt::LeftButton);
  QTest::mouseClick(&boton, Qt::LeftButton);
  EXPECT_EQ(pulsaciones, 2);
  ASSERT_EQ(cajas_.size(), 2u);
  EXPECT_EQ(cajas_[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(cajas_[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(cajas_[0].text, QStringLiteral("La carpeta de datos /datos es de solo lectura: podrá "
                                           "consultar pero no grabar"));
}

// Failures raised from the running event loop, of every kind a slot can
// throw: the loop goes on to the end and returns normally.
TEST_F(UltimaGuarda, ElBucleDeEventosSobreviveACadaClaseDeExcepcion) {
  int siguientes = 0;
  QTimer::singleShot(0, [] { throw std::runtime_error("No se puede leer el fichero x"); });
  QTimer::singleShot(0, [] { throw 42; });
  // The silent abort ends an operation without a word.
  QTimer::singleShot(0, [] { db::Abort(); });
  // A wording that fails itself still lets the failure be shown.
  QTimer::singleShot(0, [] {
    SetExceptionText([](const std::exception&) -> QString { throw std::logic_error("sin texto"); });
    throw std::runtime_error("Fallo de escritura");
  });
  QTimer::singleShot(0, [&] {
    ++siguientes;
    QCoreApplication::exit(7);
  });
  EXPECT_EQ(QCoreApplication::exec(), 7);
  EXPECT_EQ(siguientes, 1);
  ASSERT_EQ(cajas_.size(), 3u);
  EXPECT_EQ(cajas_[0].text, QStringLiteral("No se puede leer el fichero x"));
  EXPECT_EQ(cajas_[1].text, QStringLiteral("Se ha producido un error inesperado."));
  EXPECT_EQ(cajas_[2].text, QStringLiteral("Fallo de escritura"));
}

}  // namespace
}  // namespace quarix
