#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/db/dataset_fixture.h"

namespace quarix::db {
namespace {

using testing::MakeClientes;

class MasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = MakeClientes(4, "Clientes");
    master_source_.SetDataSet(master_.get());
    detail_.SetName("Cobros");
    detail_.FieldDefs().Add("Cliente", ftInteger);
    detail_.FieldDefs().Add("Importe", ftFloat);
    detail_.Open();
    for (int c = 1; c <= 4; ++c) {
      for (int k = 0; k < c; ++k) detail_.AppendRecord({Variant(c), Variant(10.0 * k)});
    }
    detail_.Close();
    detail_.SetMasterSource(&master_source_);
    detail_.SetMasterFields("Codigo");
    detail_.SetDetailFields("Cliente");
    detail_.Open();
    detail_.MasterLink().OnMasterChange = [this](TMasterDataLink*) { ++changes_; };
    detail_.MasterLink().OnMasterDisable = [this](TMasterDataLink*) { ++disables_; };
  }
  std::unique_ptr<TMemoryDataSet> master_;
  TDataSource master_source_;
  TMemoryDataSet detail_;
  int changes_ = 0;
  int disables_ = 0;
};

TEST_F(MasterDetailTest, TheDetailShowsTheRowsOfTheMasterRecord) {
  // With the dataset's own handlers the range follows the master.
  TMemoryDataSet detail;
  detail.FieldDefs().Add("Cliente", ftInteger);
  detail.Open();
  for (int c : {1, 2, 2, 3, 3, 3}) detail.AppendRecord({Variant(c)});
  detail.Close();
  detail.SetMasterSource(&master_source_);
  detail.SetMasterFields("Codigo");
  detail.SetDetailFields("Cliente");
  detail.Open();
  master_->First();
  EXPECT_EQ(detail.RecordCount(), 1);
  master_->Next();
  EXPECT_EQ(detail.RecordCount(), 2);
  master_->Next();
  EXPECT_EQ(detail.RecordCount(), 3);
  detail.Append();
  EXPECT_EQ(detail.FieldByName("Cliente")->AsInteger(), 3);
  detail.Post();
  EXPECT_EQ(detail.RecordCount(), 4);
  master_->Close();
  EXPECT_EQ(detail.RecordCount(), 7);
}

TEST_F(MasterDetailTest, ScrollAndFieldChangeCallMasterChangeOnceEach) {
  master_->Next();
  EXPECT_EQ(changes_, 1);
  master_->Edit();
  changes_ = 0;
  master_->FieldByName("Codigo")->SetAsInteger(77);
  EXPECT_EQ(changes_, 1);
  changes_ = 0;
  master_->FieldByName("Nombre")->SetAsString("no es campo del enlace");
  EXPECT_EQ(changes_, 0);
  master_->Cancel();
}

TEST_F(MasterDetailTest, ClosingTheMasterCallsMasterDisable) {
  master_->Close();
  EXPECT_EQ(disables_, 1);
  EXPECT_EQ(changes_, 0);
}

TEST_F(MasterDetailTest, LinkingTheDetailBackAsMasterOfItsMasterIsRefused) {
  TDataSource detail_source;
  detail_source.SetDataSet(&detail_);
  auto* typed_master = master_.get();
  try {
    typed_master->SetMasterSource(&detail_source);
    FAIL() << "a circular link was accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Clientes: Circular data links are not allowed");
  }
  EXPECT_EQ(typed_master->MasterSource(), nullptr);
  // A source cannot take a dataset that it already feeds either.
  EXPECT_THROW(master_source_.SetDataSet(&detail_), EDatabaseError);
}

TEST_F(MasterDetailTest, DisabledControlsHoldTheDetailUntilEnabled) {
  master_->DisableControls();
  master_->Next();
  master_->Next();
  EXPECT_EQ(changes_, 0);
  master_->EnableControls();
  EXPECT_EQ(changes_, 1);
}

TEST(FieldDataLinkTest, ShowsOneFieldAndWritesBackThroughUpdateData) {
  auto ds = MakeClientes(3);
  TDataSource source;
  source.SetDataSet(ds.get());
  TFieldDataLink link;
  std::string shown;
  int data_changes = 0, editing_changes = 0;
  link.OnDataChange = [&](TFieldDataLink* l) {
    ++data_changes;
    shown = l->Field() != nullptr ? l->Field()->DisplayText() : "";
  };
  link.OnEditingChange = [&](TFieldDataLink*) { ++editing_changes; };
  std::string typed;
  link.OnUpdateData = [&](TFieldDataLink* l) { l->Field()->SetText(typed); };
  link.SetDataSource(&source);
  link.SetFieldName("Nombre");
  EXPECT_EQ(shown, "Nombre 1");
  ds->Next();
  EXPECT_EQ(shown, "Nombre 2");

  // The control asks to edit, takes typing and posts.
  ASSERT_TRUE(link.Edit());
  EXPECT_EQ(editing_changes, 1);
  typed = "Escrito";
  link.Modified();
  ds->Post();
  EXPECT_EQ(ds->FieldByName("Nombre")->AsString(), "Escrito");
  EXPECT_EQ(editing_changes, 2);
  EXPECT_EQ(shown, "Escrito");

  // Another field's change does not repaint this control.
  ds->Edit();
  const int before = data_changes;
  ds->FieldByName("Importe")->SetAsFloat(1);
  EXPECT_EQ(data_changes, before);
  ds->FieldByName("Nombre")->SetAsString("Otro");
  EXPECT_EQ(data_changes, before + 1);
  ds->Cancel();

  // No AutoEdit: controls cannot start editing.
  source.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  ds->Close();
  EXPECT_EQ(link.Field(), nullptr);
  EXPECT_FALSE(link.Active());
}

TEST(FieldDataLinkTest, SourcesAndLinksLetGoOfADestroyedDataset) {
  TDataSource source;
  TFieldDataLink link;
  link.SetDataSource(&source);
  {
    auto ds = MakeClientes(2);
    source.SetDataSet(ds.get());
    link.SetFieldName("Codigo");
    EXPECT_NE(link.Field(), nullptr);
  }
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.Field(), nullptr);
}

TEST(DataSourceTest, StateChangesReachTheSource) {
  auto ds = MakeClientes(1);
  TDataSource source;
  std::vector<TDataSetState> states;
  source.OnStateChange = [&](TDataSource* s) { states.push_back(s->State()); };
  source.SetDataSet(ds.get());
  ds->Edit();
  ds->Cancel();
  ds->Close();
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsEdit, dsBrowse, dsInactive}));
}

// What a link hears, in order.
class TLogLink : public TDataLink {
 public:
  std::vector<std::string> log;

 protected:
  void CheckBrowseMode() override { log.push_back("browse"); }
  void DataSetChanged() override { log.push_back("changed"); }
  void DataSetScrolled(int) override { log.push_back("scrolled"); }
  void EditingChanged() override { log.push_back(Editing() ? "editing" : "browsing"); }
  void LayoutChanged() override { log.push_back("layout"); }
  void RecordChanged(TField* f) override {
    log.push_back(f == nullptr ? "record" : f->FieldName());
  }
  void UpdateData() override { log.push_back("update"); }
};

// A dataset that no source watches appends and posts without telling
// anyone; whatever is attached meanwhile, even by a handler in the middle
// of an append, hears from then on what it always heard, and controls
// enabled again after rows went in are told of the change once.
TEST(DataSourceTest, AppendAndPostTellALinkAttachedAtAnyPointWhatTheyDid) {
  struct TCaso {
    const char* nombre;
    const char* conecta;  // "" from the start; else the handler that attaches the link
    bool desactiva;       // the rows go in between DisableControls and EnableControls
    std::vector<std::string> oido;
  };
  const TCaso casos[] = {
      {"from the start",
       "",
       false,
       {"browse", "editing", "changed", "Nombre", "update", "browse", "browsing", "changed"}},
      // A link attached during the insert learns at once that it is editing.
      {"by OnNewRecord",
       "OnNewRecord",
       false,
       {"editing", "changed", "Nombre", "update", "browse", "browsing", "changed"}},
      {"by AfterInsert",
       "AfterInsert",
       false,
       {"editing", "Nombre", "update", "browse", "browsing", "changed"}},
      {"by BeforePost", "BeforePost", false, {"editing", "browsing", "changed"}},
      {"by AfterPost", "AfterPost", false, {}},
      {"while disabled", "", true, {"changed"}},
  };
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto ds = MakeClientes(2);
    TDataSource source;
    TLogLink link;
    link.SetDataSource(&source);
    const auto conecta = [&](TDataSet*) {
      if (source.DataSet() == nullptr) source.SetDataSet(ds.get());
    };
    const std::string handler = caso.conecta;
    if (handler.empty()) source.SetDataSet(ds.get());
    if (handler == "OnNewRecord") ds->OnNewRecord = conecta;
    if (handler == "AfterInsert") ds->AfterInsert = conecta;
    if (handler == "BeforePost") ds->BeforePost = conecta;
    if (handler == "AfterPost") ds->AfterPost = conecta;
    link.log.clear();
    if (caso.desactiva) ds->DisableControls();
    ds->Append();
    ds->FieldByName("Codigo")->SetAsInteger(3);
    ds->FieldByName("Nombre")->SetAsString("Nombre 3");
    ds->Post();
    if (caso.desactiva) ds->EnableControls();
    // The field-change notices of Codigo come before anything is attached
    // in the handler cases; what matters is what follows.
    std::vector<std::string> oido;
    for (const std::string& e : link.log)
      if (e != "Codigo") oido.push_back(e);
    EXPECT_EQ(oido, caso.oido);
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(ds->FieldByName("Nombre")->AsString(), "Nombre 3");
    // Attached or not, the source is told of the state the dataset is in.
    EXPECT_EQ(source.State(), dsBrowse);
  }
}

// Going inactive while controls are disabled is remembered: when they are
// enabled on a dataset opened again meanwhile, its links are told that the
// layout changed, not merely the rows.
TEST(DataSourceTest, ReopeningWhileControlsAreDisabledTellsLinksOfANewLayout) {
  auto ds = MakeClientes(2);
  TDataSource source;
  source.SetDataSet(ds.get());
  TLogLink link;
  link.SetDataSource(&source);
  link.log.clear();
  ds->DisableControls();
  ds->Close();
  ds->Open();
  ds->Append();
  ds->FieldByName("Codigo")->SetAsInteger(3);
  ds->Post();
  ds->EnableControls();
  EXPECT_EQ(link.log, (std::vector<std::string>{"layout"}));
}

}  // namespace
}  // namespace quarix::db
