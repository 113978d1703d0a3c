// Builds in-memory datasets for the tests of the data-access layer.
#pragma once

#include <memory>
#include <string>

#include "platform/db/data_source.h"
#include "platform/db/field_defs.h"
#include "tests/support/memory_dataset.h"

namespace quarix::db::testing {

// Codigo (integer, required), Nombre (string 40), Importe (float), Fecha
// (date); records numbered 1..count with Nombre "Nombre <n>" and Importe n*1.5.
inline std::unique_ptr<TMemoryDataSet> MakeClientes(int count,
                                                    const std::string& name = "Clientes") {
  auto ds = std::make_unique<TMemoryDataSet>();
  ds->SetName(name);
  ds->FieldDefs().Add("Codigo", ftInteger, 0, true);
  ds->FieldDefs().Add("Nombre", ftString, 40);
  ds->FieldDefs().Add("Importe", ftFloat);
  ds->FieldDefs().Add("Fecha", ftDate);
  ds->Open();
  ds->DisableControls();
  for (int i = 1; i <= count; ++i) {
    ds->Append();
    ds->FieldByName("Codigo")->SetAsInteger(i);
    ds->FieldByName("Nombre")->SetAsString("Nombre " + std::to_string(i));
    ds->FieldByName("Importe")->SetAsFloat(i * 1.5);
    ds->Post();
  }
  ds->EnableControls();
  ds->First();
  return ds;
}

// A link that only exposes the protected notifications as counters.
class TCountingLink : public TDataLink {
 public:
  int active_changes = 0;
  int dataset_changes = 0;
  int scrolls = 0;
  int record_changes = 0;
  int editing_changes = 0;

 protected:
  void ActiveChanged() override { ++active_changes; }
  void DataSetChanged() override { ++dataset_changes; }
  void DataSetScrolled(int) override { ++scrolls; }
  void RecordChanged(TField*) override { ++record_changes; }
  void EditingChanged() override { ++editing_changes; }
};

}  // namespace quarix::db::testing
