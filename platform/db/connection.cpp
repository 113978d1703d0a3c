/*
 * Opens and closes a connection and keeps its registered datasets informed, with the real work
 * left to DoConnect and DoDisconnect. A request made while properties are being read is stored and
 * carried out by Loaded. Separately, two process-wide dialog functions are kept behind one mutex
 * and called through small wrappers.
 */
#include "platform/db/connection.h"

#include <algorithm>
#include <mutex>

#include "platform/db/dataset.h"

namespace quarix::db {

TCustomConnection::TCustomConnection(TComponent* owner) : TComponent(owner) {}

TCustomConnection::~TCustomConnection() {
  BeginDestroy();
  for (TDataSet* ds : clients_) RemoveFreeNotification(ds);
  clients_.clear();
}

void TCustomConnection::SetConnected(bool value) {
  if (HasState(csReading)) {
    streamed_connected_ = value;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    // Closing reverses the opening order: datasets hear of it before DoDisconnect, while the
    // connection still works.
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::RegisterClient(TDataSet* dataset) {
  if (dataset == nullptr) return;
  if (std::find(clients_.begin(), clients_.end(), dataset) != clients_.end()) return;
  clients_.push_back(dataset);
  // The watch link makes a destroyed dataset arrive in Notification, which drops it from clients_.
  FreeNotification(dataset);
}

void TCustomConnection::UnRegisterClient(TDataSet* dataset) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), dataset), clients_.end());
  // During destruction BeginDestroy is already taking the watch links apart on both sides.
  if (dataset != nullptr && !HasState(csDestroying)) RemoveFreeNotification(dataset);
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  for (TDataSet* ds : std::vector<TDataSet*>(clients_)) {
    ds->DataEvent(deConnectChange, connecting ? 1 : 0);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (streamed_connected_) {
    // Cleared before connecting, so a failed attempt is not repeated by a later Loaded. EndLoading
    // has already dropped csReading, so SetConnected now acts at once.
    streamed_connected_ = false;
    SetConnected(true);
  }
}

void TCustomConnection::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), component), clients_.end());
  }
}

namespace {

std::mutex& SeamLock() {
  static std::mutex m;
  return m;
}

TPasswordDialogFunction& PasswordSeam() {
  static TPasswordDialogFunction f;
  return f;
}

TRemoteLoginDialogFunction& LoginSeam() {
  static TRemoteLoginDialogFunction f;
  return f;
}

}  // namespace

void SetPasswordDialog(TPasswordDialogFunction dialog) {
  std::lock_guard<std::mutex> g(SeamLock());
  PasswordSeam() = std::move(dialog);
}

bool PasswordDialog(IDBSession& session) {
  // Only the copy is made under the lock. The dialog can then stay open, or install another one,
  // without blocking on the mutex.
  TPasswordDialogFunction f;
  {
    std::lock_guard<std::mutex> g(SeamLock());
    f = PasswordSeam();
  }
  return f ? f(session) : false;
}

void SetRemoteLoginDialog(TRemoteLoginDialogFunction dialog) {
  std::lock_guard<std::mutex> g(SeamLock());
  LoginSeam() = std::move(dialog);
}

bool RemoteLoginDialog(std::string& user_name, std::string& password) {
  TRemoteLoginDialogFunction f;
  {
    std::lock_guard<std::mutex> g(SeamLock());
    f = LoginSeam();
  }
  return f ? f(user_name, password) : false;
}

}  // namespace quarix::db
