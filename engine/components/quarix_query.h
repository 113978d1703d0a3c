// The SQL dataset: a script of statements run one at a time through the
// statement handle, with named parameters, per-statement error handling and
// the result of the last statement that produced one.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/components/quarix_db_dataset.h"
#include "engine/components/quarix_params.h"
#include "engine/components/query_parse.h"
#include "platform/db/data_source.h"
#include "platform/db/string_list.h"

namespace quarix {

namespace db {
class TReader;
class TWriter;
}  // namespace db

class TQueryStatement;
class TQuarixQuery;

enum TAbortAction { aaContinue, aaRetry, aaAbort };

using TAbortProgressEvent =
    std::function<void(db::TComponent* sender, std::uint16_t percentDone, bool& abort)>;
using TAbortErrorEvent =
    std::function<void(db::TComponent* sender, const std::exception& e, TAbortAction& action)>;
using TQueryNotifyEvent = std::function<void(db::TComponent* sender)>;

// The master link: a move of the master refreshes the query's parameters.
class TQuarixQueryDataLink : public db::TDataLink {
 public:
  explicit TQuarixQueryDataLink(TQuarixQuery& query) : query_(query) {}

 protected:
  void ActiveChanged() override;
  void RecordChanged(db::TField* field) override;
  void CheckBrowseMode() override;
  bool IsDetailLink() const override { return true; }

 private:
  void RefreshParams();
  TQuarixQuery& query_;
};

class TQuarixQuery : public TQuarixDBDataSet {
 public:
  explicit TQuarixQuery(db::TComponent* owner = nullptr);
  ~TQuarixQuery() override;

  // The script, UTF-8.
  db::TStrings& SQL() noexcept { return sql_; }
  virtual void SetSQL(const std::string& text);
  TQuarixParams& Params() noexcept { return *params_; }
  void SetParams(const TQuarixParams& value) { params_->AssignValues(value); }
  // Values by name for the parameters of every statement of the script,
  // not only those of the first.
  void AssignScriptValues(const TQuarixParams& values);
  bool ParamCheck() const noexcept { return paramCheck_; }
  void SetParamCheck(bool value) noexcept { paramCheck_ = value; }
  db::TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(db::TDataSource* value);
  bool RequestLive() const noexcept { return requestLive_; }
  void SetRequestLive(bool value) noexcept { requestLive_ = value; }
  std::int32_t MaxRowCount() const noexcept { return maxRowCount_; }
  void SetMaxRowCount(std::int32_t value);
  bool ReadOnly() const noexcept { return readOnly_; }
  void SetReadOnly(bool value);
  std::string EngineVersion() const { return "4.26 Build 1"; }
  bool GeneratePlan() const noexcept { return generatePlan_; }
  void SetGeneratePlan(bool value) noexcept { generatePlan_ = value; }
  const db::TStrings& Plan() const noexcept { return plan_; }

  virtual void ExecSQL();
  void Prepare();
  void UnPrepare();
  bool Prepared() const noexcept { return statement_ != nullptr; }
  TQuarixParam* ParamByName(const std::string& name) const { return params_->ParamByName(name); }
  int ParamCount() const { return params_->Count(); }
  std::int32_t RowsAffected() const noexcept { return rowsAffected_; }
  double ExecutionTime() const noexcept { return executionTime_; }
  // The statement that the script position describes, with '?' markers
  // (Windows-1252, as the statement handle receives it).
  const std::string& StatementText() const noexcept { return text_; }
  // The handle of the statement last prepared, or null.
  TQueryStatement* StatementHandle() const noexcept { return statement_.get(); }

  void CloseDataSet() override;
  bool SetDatabaseFlag(int flag, bool value) override;
  void GetDetailLinkFields(std::vector<db::TField*>& masterFields,
                           std::vector<db::TField*>& detailFields);

  void ImportTable(const std::string& fileName, char delimiter, bool readHeaders,
                   const std::vector<std::string>& fields) override;
  void ExportTable(const std::string& fileName, char delimiter, bool writeHeaders,
                   const std::vector<std::string>& fields) override;
  void LoadFromStream(db::TStream& stream) override;
  void SaveToStream(db::TStream& stream) override;

  db::TParams* PSGetParams() override;
  void PSSetParams(const db::TParams& params) override;
  void PSExecute() override;
  void PSSetCommandText(const std::string& text) override;
  // From the SQL text: the one table a SELECT reads, and the order of its
  // ORDER BY.
  std::string PSGetTableName() override;
  std::unique_ptr<db::TIndexDef> PSGetDefaultOrder() override;

  TAbortProgressEvent OnQueryProgress;
  TQueryNotifyEvent OnGetParams, BeforeExecute, AfterExecute;
  TAbortErrorEvent OnQueryError;

  // The master record moved: an open query runs again with its values.
  void MasterChanged();

 protected:
  // "ParamData": the parameters as a collection, stored when they differ
  // from the ancestor's (without one, when there are any).
  void DefineProperties(db::TFiler& filer) override;
  void OpenCursor(bool infoQuery) override;
  bool GetCanModify() const override;
  // The whole script ran; the result cursor of its last statement, or null.
  TDataCursor* RunScript();

 private:
  void ScriptChanged();
  void ReadParamData(db::TReader& reader);
  void WriteParamData(db::TWriter& writer) const;
  void CutNext(bool createParams);
  void RestartScript(bool createParams);
  void PrepareStatement();
  void FreeStatement() noexcept;
  void ParamsFromMaster();
  void InstallCallbacks(std::uint8_t kind);
  void RemoveCallbacks() noexcept;
  void RollbackScriptTransaction();
  bool Designing() const;

  static void QueryProgressRelay(void* data, std::uint16_t percent, bool& abort);
  static void ProgressRelay(void* data, std::uint16_t percent);
  static void SteppedRelay(void* data, std::string_view step, std::uint16_t percent);
  static void DataLostRelay(void* data, std::uint8_t cause, std::string_view context,
                            bool& continueWork, bool& stopAsking);
  static void LogRelay(void* data, std::string_view text);

  db::TStringList sql_;
  std::unique_ptr<TQuarixParams> params_;
  std::unique_ptr<TQuarixParams> scriptValues_;
  std::size_t preparedAt_ = 0;
  std::unique_ptr<db::TParams> providerParams_;
  std::unique_ptr<TQuarixQueryDataLink> link_;
  std::unique_ptr<TQueryStatement> statement_;
  std::string script_;  // Windows-1252
  std::string text_;
  TScriptPosition position_;
  TScriptPosition saved_;
  bool paramCheck_ = true;
  bool requestLive_ = false;
  bool readOnly_ = false;
  bool generatePlan_ = false;
  bool execCursor_ = false;
  bool destroying_ = false;
  bool scriptTransaction_ = false;
  std::int32_t maxRowCount_ = -1;
  std::int32_t rowsAffected_ = 0;
  double executionTime_ = 0;
  db::TStringList plan_;
  // What the running statement reports to.
  const TProgressEvent* progressEvent_ = nullptr;
  const TDataSetSteppedProgressEvent* steppedEvent_ = nullptr;
  const TDataSetLogEvent* logEvent_ = nullptr;
  TDataCursor* result_ = nullptr;
};

}  // namespace quarix
