// Owned lists of items that tell their owner when they change, with update
// blocks that fold many changes into one notification.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/component.h"

namespace quarix::db {

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;

  TCollection* Collection() const noexcept { return collection_; }
  int Index() const;
  void SetIndex(int index);
  virtual std::string DisplayName() const;
  int ID() const noexcept { return id_; }

 protected:
  // Tells the collection that this item (or, with all_items, the whole
  // collection) changed.
  void Changed(bool all_items);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

class TCollection : public TPersistent {
 public:
  using TItemFactory = std::function<TCollectionItem*(TCollection*)>;

  explicit TCollection(TItemFactory factory, TPersistent* owner = nullptr);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  TPersistent* Owner() const noexcept { return owner_; }
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const;

  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const noexcept { return update_count_; }

  // Copies the items of another collection of the same kind.
  void Assign(const TPersistent* source) override;

 protected:
  // Called once per change outside update blocks; item is nullptr when the
  // whole collection changed.
  virtual void Update(TCollectionItem* item);
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item, int index);
  void RemoveItem(TCollectionItem* item);
  void ItemChanged(TCollectionItem* item);

  TItemFactory factory_;
  TPersistent* owner_;
  std::vector<TCollectionItem*> items_;
  int update_count_ = 0;
  int next_id_ = 0;
  bool pending_change_ = false;
  bool clearing_ = false;
};

}  // namespace quarix::db
