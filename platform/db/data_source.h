// Data sources and data links: how controls, detail datasets and reports
// follow a dataset. A data source sits between one dataset and any number of
// links; each link sees its own window of record buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_types.h"

namespace quarix::db {

class TDataSet;
class TDataLink;
class TField;

class TDataSource : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TDataSource*)>;
  using TDataChangeEvent = std::function<void(TDataSource*, TField*)>;

  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const noexcept { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool value);
  // Edit requests of controls start editing the dataset.
  bool AutoEdit() const noexcept { return auto_edit_; }
  void SetAutoEdit(bool value) { auto_edit_ = value; }
  TDataSetState State() const noexcept { return state_; }
  void Edit();
  // True when this source's dataset is dataset or reaches it as a detail.
  bool IsLinkedTo(const TDataSet* dataset) const;

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

  const std::vector<TDataLink*>& Links() const noexcept { return links_; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, std::intptr_t info);
  void NotifyDataLinks(TDataEvent event, std::intptr_t info);
  void NotifyLinkTypes(TDataEvent event, std::intptr_t info, bool link_type);
  void SetState(TDataSetState value);
  void UpdateState();
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* dataset_ = nullptr;
  std::vector<TDataLink*> links_;
  bool enabled_ = true;
  bool auto_edit_ = true;
  TDataSetState state_ = dsInactive;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const noexcept { return data_source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const noexcept { return active_; }
  bool Editing() const noexcept { return editing_; }
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool value);
  // The number of record buffers this link wants to see at once.
  int BufferCount() const noexcept { return buffer_count_; }
  void SetBufferCount(int value);
  // The active record within this link's window (0 .. BufferCount-1).
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  // Records in this link's window.
  int RecordCount() const;
  bool Bof() const;
  bool Eof() const;
  // Starts editing when the source allows it; true when editing.
  bool Edit();
  // Asks the controls to write pending input into the fields.
  void UpdateRecord();
  int FirstRecord() const noexcept { return first_record_; }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField** /*field*/) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}
  // Links that count as details of the dataset (master links) are told
  // before the controls.
  virtual bool IsDetailLink() const { return false; }

 private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, std::intptr_t info);
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateState();
  void UpdateRange();

  TDataSource* data_source_ = nullptr;
  int first_record_ = 0;
  int buffer_count_ = 1;
  bool active_ = false;
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
};

// One field of the current record, for data-aware controls.
class TFieldDataLink : public TDataLink {
 public:
  using TNotifyEvent = std::function<void(TFieldDataLink*)>;

  TField* Field() const noexcept { return field_; }
  const std::string& FieldName() const noexcept { return field_name_; }
  void SetFieldName(const std::string& name);
  // The control that shows the field (for FocusControl); opaque here.
  void* Control() const noexcept { return control_; }
  void SetControl(void* control) { control_ = control; }
  bool CanModify() const;
  // The control changed its text; UpdateRecord writes it through OnUpdateData.
  void Modified() { modified_ = true; }
  bool IsModified() const noexcept { return modified_; }
  // Drops the control's pending input and shows the field again.
  void Reset();

  TNotifyEvent OnDataChange;
  TNotifyEvent OnEditingChange;
  TNotifyEvent OnUpdateData;
  TNotifyEvent OnActiveChange;
  std::function<void(TFieldDataLink*)> OnFocusControl;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField** field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  TField* field_ = nullptr;
  std::string field_name_;
  void* control_ = nullptr;
  bool modified_ = false;
};

// The link a detail dataset keeps to its master: it tells the detail when
// the master moves or a master field changes (master change) and when the
// master closes or the link is cleared (master disable).
class TMasterDataLink : public TDataLink {
 public:
  using THandler = std::function<void(TMasterDataLink*)>;

  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  TDataSet* Detail() const noexcept { return detail_; }
  // Refuses a source that would close a loop through the detail.
  void SetMasterSource(TDataSource* source);
  const std::string& FieldNames() const noexcept { return field_names_; }
  void SetFieldNames(const std::string& names);
  const std::vector<TField*>& Fields() const noexcept { return fields_; }

  THandler OnMasterChange;
  THandler OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  bool IsDetailLink() const override { return true; }

 private:
  TDataSet* detail_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

// The link a query-like detail keeps to the source of its parameters: it
// tells the detail on any master state or record change.
class TDetailDataLink : public TDataLink {
 public:
  explicit TDetailDataLink(TDataSet* detail) : detail_(detail) {}
  TDataSet* DetailDataSet() const noexcept { return detail_; }
  void SetMasterSource(TDataSource* source);

  std::function<void(TDetailDataLink*)> OnMasterChange;
  // Before the master changes state the detail leaves editing.
  std::function<void(TDetailDataLink*)> OnCheckBrowseMode;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(TField* field) override;
  bool IsDetailLink() const override { return true; }

 private:
  TDataSet* detail_;
};

}  // namespace quarix::db
