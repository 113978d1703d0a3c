// The fixture of the repair tool's tests: the component unit started afresh
// with a temporary folder, message boxes answered by script (an unanswered
// one fails the test), the save dialog answered by the test, and helpers
// that make real tables, damage them and read them back.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/components_test_helpers.h"
#include "engine/components/quarix_table.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/testing/dialog_script.h"
#include "repair/db_repair_form.h"

namespace quarix {

class RepairTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered box: caption \"" << caption.toStdString() << "\", text \""
                    << text.toStdString() << "\"";
    };
    previousFiles_ = SetFileDialogHandler([this](const TFileDialogRequest& r) {
      saveRequests.push_back(r);
      return saveAnswer;
    });
  }
  void TearDown() override {
    SetFileDialogHandler(previousFiles_);
    ComponentsTest::TearDown();
  }

  std::string Path(const std::string& relative) const { return folder.File(relative); }

  // Id integer (primary), Nombre string(20) with the secondary index
  // "PorNombre"; rows 1..count.
  void CreateTable(const std::string& path, int count) {
    TQuarixTable t;
    t.SetTableName(path);
    t.FieldDefs().Add("Id", db::ftInteger, 0, true);
    t.FieldDefs().Add("Nombre", db::ftString, 20);
    t.IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t.IndexDefs().Add("PorNombre", "Nombre", 0);
    t.CreateTable();
    t.Open();
    for (int i = 1; i <= count; ++i) {
      t.Append();
      t.FieldByName("Id")->SetAsVariant(i);
      t.FieldByName("Nombre")->SetAsVariant("Nombre " + std::to_string(count - i));
      t.Post();
    }
  }

  // The Nombre of every row in primary order, read through the component.
  std::vector<std::string> Names(const std::string& path) {
    TQuarixTable t;
    t.SetTableName(path);
    t.Open();
    std::vector<std::string> names;
    for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Nombre")->AsString());
    return names;
  }

  // Runs the window once in the mode on the folder and answers the save
  // question with No; answers the report.
  QStringList Run(TDBRepairForm& form, const std::string& dir, bool subFolders) {
    form.SetDirectorio(QString::fromStdString(dir));
    form.SetSubdirectorios(subFolders);
    script.AnswerMessage("Confirmación",
                         form.Actualizacion()
                             ? "Actualización finalizada. ¿Quiere guardar el informe?"
                             : "Reparación finalizada. ¿Quiere grabar el informe?",
                         mrNo);
    form.StartActionExecute();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join(", ").toStdString();
    return form.Informe();
  }

  // The summary lines a run ends with; tables in use get a line of their
  // own with the way forward.
  static QStringList Summary(int files, int errors, int inUse = 0) {
    const QString line(54, '-');
    QStringList s{"P R O C E S O  F I N A L I Z A D O", line,
                  "Total ficheros revisados: " + QString::number(files),
                  "Errores (posibles ficheros .Dat no Quarix): " + QString::number(errors)};
    if (inUse > 0)
      s << "Tablas en uso por otro programa, sin revisar: " + QString::number(inUse) +
               ". Cierre Quintaral y vuelva a ejecutar el proceso.";
    s << line;
    return s;
  }

  TDialogScript script;
  std::optional<QString> saveAnswer;
  std::vector<TFileDialogRequest> saveRequests;

 private:
  TFileDialogHandler previousFiles_;
};

}  // namespace quarix
