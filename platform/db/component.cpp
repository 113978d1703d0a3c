/*
 * Keeps a tree of components in which an owner deletes its children, and beside it a net of
 * two-way watch links between components whoever owns them. Both report through Notification,
 * which also passes the news down the owned tree. Destruction has a fixed order: watchers are
 * told, children are deleted, then the component leaves its owner. Loading marks the tree from the
 * top and finishes it from the leaves up.
 */
#include "platform/db/component.h"

#include <algorithm>

#include "platform/db/charset.h"
#include "platform/db/db_errors.h"

namespace quarix::db {

// Assign and AssignTo form a double dispatch: a class handles the sources it knows and otherwise
// falls back here, which lets the source try. The base AssignTo throws, so an unknown pair ends in
// EConvertError instead of a loop.
void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr) {
    source->AssignTo(this);
    return;
  }
  throw EConvertError("No se puede asignar un valor vacío");
}

void TPersistent::AssignTo(TPersistent* /*dest*/) const {
  throw EConvertError("No se puede asignar un objeto de otra clase");
}

void TPersistent::DefineProperties(TFiler& /*filer*/) {}

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

void TComponent::BeginDestroy() {
  // The flag goes up first so that callbacks can see it. Each entry is popped before its
  // Notification runs, and the later call from ~TComponent finds the list already empty.
  state_ |= csDestroying;
  // Tell everyone who asked; each may drop its link to us as it is told.
  while (!free_notifies_.empty()) {
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    auto& theirs = other->free_notifies_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, opRemove);
  }
}

TComponent::~TComponent() {
  BeginDestroy();
  // Owned components go first, the last created first.
  while (!components_.empty()) {
    TComponent* child = components_.back();
    // Detaching clears the child's owner_, so its destructor does not call back into this list.
    RemoveComponent(child);
    delete child;
  }
  if (owner_ != nullptr) {
    TComponent* owner = owner_;
    owner->RemoveComponent(this);
  }
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (owner_ != nullptr && !name.empty()) {
    TComponent* same = owner_->FindComponent(name);
    // Finding itself is allowed, so "clientes" can become "Clientes".
    if (same != nullptr && same != this) {
      DatabaseErrorFmt("Ya existe un componente llamado %s", {name});
    }
  }
  name_ = name;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  const std::string wanted = Utf8ToCp1252(name);
  for (TComponent* c : components_) {
    if (SameTextFold(Utf8ToCp1252(c->name_), wanted)) return c;
  }
  return nullptr;
}

void TComponent::SetDesigning(bool value) {
  SetComponentState(csDesigning, value);
  for (TComponent* c : components_) c->SetDesigning(value);
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end()) {
    free_notifies_.push_back(component);
  }
  auto& theirs = component->free_notifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  free_notifies_.erase(std::remove(free_notifies_.begin(), free_notifies_.end(), component),
                       free_notifies_.end());
  auto& theirs = component->free_notifies_;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::BeginLoading() {
  state_ |= csLoading | csReading;
  for (TComponent* c : components_) c->BeginLoading();
}

void TComponent::EndLoading() {
  const bool was_loading = HasState(csLoading);
  state_ &= ~static_cast<std::uint32_t>(csReading);
  // Iterates over a copy because Loaded may add or remove components. Children finish before their
  // owner's Loaded runs.
  for (TComponent* c : std::vector<TComponent*>(components_)) c->EndLoading();
  if (was_loading) Loaded();
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) {
    // A component that we own is being destroyed elsewhere: forget it.
    free_notifies_.erase(std::remove(free_notifies_.begin(), free_notifies_.end(), component),
                         free_notifies_.end());
  }
  for (TComponent* c : std::vector<TComponent*>(components_)) {
    if (c != component) c->Notification(component, operation);
  }
}

// Overrides must call this, or csLoading stays set.
void TComponent::Loaded() { state_ &= ~static_cast<std::uint32_t>(csLoading); }

void TComponent::InsertComponent(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
  // Runs inside the component's base constructor, so a handler may keep the pointer but cannot
  // rely on the derived part yet.
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!HasState(csDestroying)) Notification(component, opRemove);
  components_.erase(std::remove(components_.begin(), components_.end(), component),
                    components_.end());
  component->owner_ = nullptr;
}

}  // namespace quarix::db
