/*
 * Keeps an ordered list of owned items and reports its changes through Update. Items enter the
 * list from their constructor and leave it from their destructor, so Add and Delete do not touch
 * it directly. Outside update blocks a change is reported at once; inside, it sets
 * pending_change_, and the outermost EndUpdate sends a single Update(nullptr).
 */
#include "platform/db/collection.h"

#include <algorithm>

#include "platform/db/db_errors.h"

namespace quarix::db {

TCollectionItem::TCollectionItem(TCollection* collection) {
  // Outside an update block this already calls Update, before the derived part of the item is
  // constructed.
  if (collection != nullptr) collection->InsertItem(this, collection->Count());
}

TCollectionItem::~TCollectionItem() {
  if (collection_ != nullptr) collection_->RemoveItem(this);
}

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& v = collection_->items_;
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

void TCollectionItem::SetIndex(int index) {
  const int current = Index();
  if (current < 0 || index == current) return;
  auto& v = collection_->items_;
  if (index < 0 || index >= static_cast<int>(v.size())) {
    DatabaseError("Índice de lista fuera de los límites");
  }
  // index is the final position, counted after the removal: moving A to 2 in A, B, C, D gives B,
  // C, A, D.
  v.erase(v.begin() + current);
  v.insert(v.begin() + index, this);
  Changed(true);
}

std::string TCollectionItem::DisplayName() const { return {}; }

void TCollectionItem::Changed(bool all_items) {
  if (collection_ == nullptr) return;
  collection_->ItemChanged(all_items ? nullptr : this);
}

TCollection::TCollection(TItemFactory factory, TPersistent* owner)
    : factory_(std::move(factory)), owner_(owner) {}

TCollection::~TCollection() {
  update_count_ = 1;  // no notifications while going away
  // Each delete makes the item call RemoveItem, which shortens items_ and so ends the loop; items
  // must therefore come from new.
  clearing_ = true;
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) DatabaseError("Índice de lista fuera de los límites");
  return items_[index];
}

// The factory must pass the collection on to the item's constructor, which does the insertion.
TCollectionItem* TCollection::Add() { return factory_(this); }

TCollectionItem* TCollection::Insert(int index) {
  BeginUpdate();
  TCollectionItem* item = nullptr;
  try {
    item = Add();
    item->SetIndex(index);
  } catch (...) {
    // Without this, a failure would leave update_count_ raised and hold back later notifications.
    EndUpdate();
    throw;
  }
  EndUpdate();
  return item;
}

void TCollection::Delete(int index) { delete Items(index); }

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  clearing_ = true;
  while (!items_.empty()) delete items_.back();
  clearing_ = false;
  // RemoveItem reports nothing while clearing_ is set, so the change is recorded here.
  pending_change_ = true;
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_) {
    if (item->id_ == id) return item;
  }
  return nullptr;
}

void TCollection::BeginUpdate() { ++update_count_; }

void TCollection::EndUpdate() {
  if (update_count_ > 0) --update_count_;
  if (update_count_ == 0 && pending_change_) {
    // Reset before the call, so an update block opened inside Update does not report the same
    // change again.
    pending_change_ = false;
    Update(nullptr);
  }
}

void TCollection::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCollection*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  BeginUpdate();
  try {
    Clear();
    for (TCollectionItem* item : other->items_) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Update(TCollectionItem* /*item*/) {}

void TCollection::Changed() {
  if (update_count_ == 0) {
    Update(nullptr);
  } else {
    pending_change_ = true;
  }
}

void TCollection::InsertItem(TCollectionItem* item, int index) {
  item->collection_ = this;
  // Neither RemoveItem nor Clear lowers next_id_, so the ID of a deleted item is not handed out
  // again.
  item->id_ = next_id_++;
  items_.insert(items_.begin() + index, item);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->collection_ = nullptr;
  if (!clearing_) Changed();
}

void TCollection::ItemChanged(TCollectionItem* item) {
  if (update_count_ == 0) {
    Update(item);
  } else {
    pending_change_ = true;
  }
}

}  // namespace quarix::db
