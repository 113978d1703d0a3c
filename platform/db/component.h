// The component base: persistent objects that copy themselves, and owned,
// named components that free what they own and tell each other when one
// goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarix::db {

class TFiler;

class TPersistent {
 public:
  virtual ~TPersistent() = default;
  // Copies Source into this object; when this class does not know Source,
  // Source is asked to copy itself into this one (AssignTo).
  virtual void Assign(const TPersistent* source);

 protected:
  virtual void AssignTo(TPersistent* dest) const;
  // Properties the object stores itself rather than as plain values; each
  // is named to the filer with DefineProperty.
  virtual void DefineProperties(TFiler& filer);

 private:
  friend class TReader;
  friend class TWriter;
};

enum TOperation { opInsert, opRemove };

// Bits of ComponentState.
enum TComponentStateFlag : std::uint32_t {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
  csUpdating = 1u << 5,
};

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return owner_; }
  const std::string& Name() const noexcept { return name_; }
  virtual void SetName(const std::string& name);

  int ComponentCount() const noexcept { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }
  // The owned component of that name, ignoring case; nullptr when none.
  TComponent* FindComponent(const std::string& name) const;

  std::uint32_t ComponentState() const noexcept { return state_; }
  bool HasState(TComponentStateFlag flag) const noexcept { return (state_ & flag) != 0; }
  void SetDesigning(bool value);

  // Asks to be told (Notification opRemove) when component is destroyed,
  // whoever owns it. The link is mutual and ends when either goes.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // A block of property assignments: ComponentState holds csLoading and
  // csReading until EndLoading, which runs Loaded on this component and
  // every owned one that was loading.
  void BeginLoading();
  void EndLoading();

 protected:
  virtual void Notification(TComponent* component, TOperation operation);
  virtual void Loaded();
  // Marks the component as going away and tells its watchers while it is
  // still whole; the most derived destructor calls it first.
  void BeginDestroy();
  void SetComponentState(std::uint32_t flags, bool on) noexcept {
    state_ = on ? (state_ | flags) : (state_ & ~flags);
  }

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  std::uint32_t state_ = 0;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
};

}  // namespace quarix::db
