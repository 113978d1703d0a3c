/*
 * Carries dataset events to the links that follow the dataset, and edit requests back the other
 * way. A dataset calls its data source, which updates its own state and passes the event to its
 * links, detail links before the rest; each link turns it into virtual calls that the field,
 * master and detail links translate into handlers. Sources and links hold plain pointers to each
 * other, so both destructors detach. A link's active and editing flags are derived from source and
 * dataset, and are refreshed through UpdateState.
 */
#include "platform/db/data_source.h"

#include <algorithm>

#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"

namespace quarix::db {

// ------------------------------------------------------------ TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  BeginDestroy();
  // A copy, because SetDataSource(nullptr) removes the link from links_. Each link also turns
  // inactive here and reports it.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
  if (dataset_ != nullptr) {
    dataset_->RemoveDataSource(this);
    RemoveFreeNotification(dataset_);
    dataset_ = nullptr;
  }
}

bool TDataSource::IsLinkedTo(const TDataSet* dataset) const {
  // Climbs from the dataset to its master through each DataSource until it meets this source or
  // the chain ends. If detail D takes its master from this source, IsLinkedTo(D) is true at the
  // first step, and SetDataSet(D) is refused.
  while (dataset != nullptr) {
    TDataSource* source = dataset->DataSource();
    if (source == nullptr) break;
    if (source == this) return true;
    dataset = source->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // Checked before anything changes, so a refusal leaves the old dataset attached.
  if (dataset != nullptr && IsLinkedTo(dataset)) {
    DatabaseError("Circular data links are not allowed", this);
  }
  if (dataset_ != nullptr) {
    dataset_->RemoveDataSource(this);
    RemoveFreeNotification(dataset_);
  }
  dataset_ = dataset;
  if (dataset_ != nullptr) {
    FreeNotification(dataset_);
    dataset_->AddDataSource(this);
  }
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  if (auto_edit_ && state_ == dsBrowse && dataset_ != nullptr) dataset_->Edit();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == dataset_) {
    dataset_->RemoveDataSource(this);
    dataset_ = nullptr;
    // With dataset_ cleared the state becomes dsInactive, which deactivates the links.
    UpdateState();
  }
}

void TDataSource::UpdateState() {
  const TDataSetState next = (enabled_ && dataset_ != nullptr) ? dataset_->State() : dsInactive;
  const bool changed = next != state_;
  state_ = next;
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->UpdateState();
  if (changed && OnStateChange) OnStateChange(this);
}

void TDataSource::SetState(TDataSetState value) { state_ = value; }

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
  // Detail links go first, so that detail datasets have followed the master before controls read
  // them.
  NotifyLinkTypes(event, info, true);
  NotifyLinkTypes(event, info, false);
}

void TDataSource::NotifyLinkTypes(TDataEvent event, std::intptr_t info, bool detail_pass) {
  // Handled ahead of the enabled_ test, so state changes reach the links of a disabled source too.
  // state_ is set before the links run because their UpdateState reads it.
  if (event == deUpdateState) {
    const TDataSetState next = (enabled_ && dataset_ != nullptr) ? dataset_->State() : dsInactive;
    const bool changed = next != state_;
    state_ = next;
    for (TDataLink* link : std::vector<TDataLink*>(links_)) {
      if (link->IsDetailLink() == detail_pass) link->UpdateState();
    }
    if (!detail_pass && OnStateChange) OnStateChange(this);
    (void)changed;
    return;
  }
  if (!enabled_) return;
  for (TDataLink* link : std::vector<TDataLink*>(links_)) {
    if (link->IsDetailLink() == detail_pass) link->DataEvent(event, info);
  }
  // The source's own handlers wait for the second pass, after the links have been told.
  if (detail_pass) return;
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyDataLinks(TDataEvent event, std::intptr_t info) { DataEvent(event, info); }

void TDataSource::AddDataLink(TDataLink* link) {
  links_.push_back(link);
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataset_ != nullptr && !dataset_->HasState(csDestroying)) dataset_->UpdateBufferCount();
}

// -------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() {
  if (data_source_ != nullptr) {
    TDataSource* source = data_source_;
    // Cleared first, so that anything asking this link for its dataset during removal gets
    // nullptr.
    data_source_ = nullptr;
    source->RemoveDataLink(this);
  }
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
  data_source_ = source;
  if (data_source_ != nullptr) data_source_->AddDataLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return data_source_ != nullptr ? data_source_->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value) {
  if (read_only_ == value) return;
  read_only_ = value;
  UpdateState();
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (value == buffer_count_) return;
  buffer_count_ = value;
  TDataSet* ds = DataSet();
  // The dataset adjusts its buffers first, since UpdateRange works from its counts. An inactive
  // link needs neither: SetActive computes the window later.
  if (active_ && ds != nullptr) {
    ds->UpdateBufferCount();
    UpdateRange();
  }
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!active_ || ds == nullptr) return 0;
  return ds->ActiveRecord() - first_record_;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* ds = DataSet();
  if (!active_ || ds == nullptr) return;
  // Converts a window position to a dataset buffer: with first_record_ 3, value 2 means buffer 5,
  // so at least 6 records must be buffered. The assignment moves no data and sends no event.
  const int target = value + first_record_;
  if (target < 0 || target >= ds->BufferRecordCount()) {
    DatabaseError("Registro activo fuera de la ventana del enlace");
  }
  ds->active_record_ = target;
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!active_ || ds == nullptr) return 0;
  // With 4 buffered records, a window of 5 and first_record_ 3, the result is 1.
  return std::max(0, std::min(buffer_count_, ds->BufferRecordCount() - first_record_));
}

bool TDataLink::Bof() const {
  TDataSet* ds = DataSet();
  return ds == nullptr || ds->Bof();
}

bool TDataLink::Eof() const {
  TDataSet* ds = DataSet();
  return ds == nullptr || ds->Eof();
}

bool TDataLink::Edit() {
  if (!read_only_ && data_source_ != nullptr) data_source_->Edit();
  // The result is whatever state came back through UpdateState and SetEditing, so a refused edit
  // yields false.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While set, field changes caused by UpdateData do not come back as RecordChanged. It must be
  // reset on a throw too, or the link would stay deaf to them.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  const int active = ds->ActiveRecord();
  const int count = ds->BufferRecordCount();
  // Moves the window as little as needed to hold the active record, then pulls it back from the
  // end of the buffers. With 10 records, a window of 5 and active 7, first_record_ goes from 0 to
  // 3, showing 3 to 7. If first_record_ is 8 and active 9, the last start of 5 wins, showing 5 to
  // 9.
  if (first_record_ > active) first_record_ = active;
  if (active - first_record_ > buffer_count_ - 1) first_record_ = active - (buffer_count_ - 1);
  const int max_first = std::max(0, count - buffer_count_);
  if (first_record_ > max_first) first_record_ = max_first;
  if (first_record_ < 0) first_record_ = 0;
}

void TDataLink::UpdateState() {
  TDataSet* ds = DataSet();
  // SetActive comes first because the editing test below reads active_.
  SetActive(data_source_ != nullptr && data_source_->Enabled() && ds != nullptr && ds->Active());
  const TDataSetState s = data_source_ != nullptr ? data_source_->State() : dsInactive;
  SetEditing(active_ && !read_only_ && (s == dsEdit || s == dsInsert || s == dsSetKey));
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  if (value) {
    // The window is ready before ActiveChanged, so overrides can use ActiveRecord and RecordCount.
    first_record_ = 0;
    UpdateRange();
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
  if (!active_) return;
  // info depends on the event: a TField pointer for field and focus events, a distance for
  // scrolling. Where records may have shifted, UpdateRange runs before the virtual call.
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case deDataSetScroll:
      UpdateRange();
      DataSetScrolled(static_cast<int>(info));
      break;
    case deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl: {
      TField* field = reinterpret_cast<TField*>(info);
      FocusControl(&field);
      break;
    }
    default:
      break;
  }
}

// --------------------------------------------------------- TFieldDataLink

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (name == field_name_) return;
  field_name_ = name;
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  // Cleared first, so no stale pointer remains if FieldByName throws.
  field_ = nullptr;
  if (Active() && !field_name_.empty()) field_ = DataSet()->FieldByName(field_name_);
  RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && field_ != nullptr && field_->CanModify();
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(this);
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange(this);
}

void TFieldDataLink::FocusControl(TField** field) {
  if (*field != nullptr && *field == field_) {
    if (OnFocusControl) OnFocusControl(this);
    *field = nullptr;
  }
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  // A null field stands for the whole record. The display is refreshed and modified_ dropped,
  // which is how Reset discards pending input.
  if (field == nullptr || field == field_) {
    if (OnDataChange) OnDataChange(this);
    modified_ = false;
  }
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ != nullptr && OnUpdateData) OnUpdateData(this);
  // Reached only when OnUpdateData returns; if it throws, the input stays marked as modified and
  // can be written again.
  modified_ = false;
}

// -------------------------------------------------------- TMasterDataLink

void TMasterDataLink::SetMasterSource(TDataSource* source) {
  if (source != nullptr && detail_ != nullptr) detail_->CheckCircularLink(source);
  SetDataSource(source);
}

void TMasterDataLink::SetFieldNames(const std::string& names) {
  field_names_ = names;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(fields_, field_names_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  if (detail_ != nullptr && detail_->Active() && !detail_->HasState(csDestroying)) {
    // An active master with resolved link fields drives the detail; a closed master or an empty
    // field list disables the link.
    if (Active() && !fields_.empty()) {
      if (OnMasterChange) OnMasterChange(this);
    } else if (OnMasterDisable) {
      OnMasterDisable(this);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ != nullptr && detail_->Active()) detail_->CheckBrowseMode();
}

// A layout change can replace field objects, so the pointers in fields_ are looked up again.
void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() == dsSetKey || detail_ == nullptr || !detail_->Active() ||
      fields_.empty()) {
    return;
  }
  // Only link fields matter: editing another master field leaves the detail alone, while nullptr,
  // sent when the master scrolls, passes.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange(this);
}

// -------------------------------------------------------- TDetailDataLink

void TDetailDataLink::SetMasterSource(TDataSource* source) {
  if (source != nullptr && detail_ != nullptr) detail_->CheckCircularLink(source);
  SetDataSource(source);
}

void TDetailDataLink::ActiveChanged() {
  // Unlike TMasterDataLink, this does not ask whether the detail is active; the handler has to
  // decide.
  if (detail_ != nullptr && !detail_->HasState(csDestroying) && OnMasterChange) {
    OnMasterChange(this);
  }
}

void TDetailDataLink::CheckBrowseMode() {
  if (OnCheckBrowseMode) OnCheckBrowseMode(this);
}

void TDetailDataLink::RecordChanged(TField* field) {
  // Changes to a single field are ignored; only whole-record changes, including scrolling, reach
  // the detail.
  if (field == nullptr && OnMasterChange) OnMasterChange(this);
}

}  // namespace quarix::db
