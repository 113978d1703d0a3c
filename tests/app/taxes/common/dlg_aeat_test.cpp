// The official models selection dialog: the column buttons tick and clear
// their own column only, "Imprimir" says it is not there yet, and the
// dialog is reachable by its registered class.
#include "app/taxes/common/dlg_aeat.h"

#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

#include "app/taxes/common/registro_comun_impuestos.h"
#include "platform/ui/form_registry.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"

namespace quarix::app {
namespace {

class DlgAEATTest : public prueba::RaizPrueba {
 protected:
  DlgAEATTest() : prueba::RaizPrueba(prueba::kRaizImpuestos) {}
};

TEST_F(DlgAEATTest, ColumnButtonsTickAndClearTheirColumnOnly) {
  RegistraVentanasComunImpuestos();
  ASSERT_TRUE(FormClassRegistered(QStringLiteral("TDlgAEAT")));
  TDlgAEAT d;
  // The steps are only queued here; they run while ShowModal below has the dialog open, which is
  // why they can capture the local dialog by reference.
  script.AnswerDialog(QStringLiteral("Impresión Modelos Oficiales A.E.A.T."), [&](TForm&) {
    const auto marcadas = [&] {
      QStringList r;
      for (QCheckBox* c : d.findChildren<QCheckBox*>())
        if (c->isChecked()) r << c->objectName();
      // Sorting makes the comparisons independent of the order in which the child boxes are found.
      r.sort();
      return r;
    };
    EXPECT_TRUE(marcadas().isEmpty());
    // A tick in another column acts as a witness: it must survive both the ticking and the
    // clearing of the third column.
    d.TUno(2)->setChecked(true);
    Click(d.findChild<QToolButton*>(QStringLiteral("SpeedButton4")));  // third, "Marcar todos"
    EXPECT_EQ(marcadas(),
              QStringList({"TTres1", "TTres2", "TTres3", "TTres4", "TTres5", "TTres6", "TUno2"}));
    EXPECT_EQ(d.findChild<QToolButton*>(QStringLiteral("SpeedButton4"))->toolTip(),
              QStringLiteral("Marcar todos"));
    Captura(&d, "dlg_aeat");
    Click(d.findChild<QToolButton*>(QStringLiteral("SpeedButton5")));  // third, "Desmarcar todos"
    EXPECT_EQ(marcadas(), QStringList({"TUno2"}));
    Click(d.findChild<QToolButton*>(QStringLiteral("ButtonBackupTodos")));
    Click(d.findChild<QToolButton*>(QStringLiteral("SpeedButton7")));
    // TUno2 was ticked already and stays so, while the third column remains empty after both
    // clicks.
    EXPECT_EQ(marcadas(), QStringList({"TUno1", "TUno2", "TUno3", "TUno4", "TUno5", "TUno6"}));
    // Queued before the click, because the message opens and needs its answer while the click is
    // being handled.
    script.AnswerMessage(QStringLiteral("Información:"), QStringLiteral("En desarrollo..."), mrOk);
    Click(d.BtnImprimir);
    // Printing sets no modal result, so the dialog stays open until BtnSalir ends it with
    // mrCancel.
    EXPECT_EQ(d.ModalResult(), mrNone);
    Click(d.BtnSalir);
  });
  EXPECT_EQ(d.ShowModal(), mrCancel);
  EXPECT_EQ(script.Shown().last(), QStringLiteral("Información: | En desarrollo..."));
}

}  // namespace
}  // namespace quarix::app
