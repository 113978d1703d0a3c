// Connections to a store of datasets, the session interface for table
// passwords and the seams for the standard password and remote-login
// dialogs (unset here; the window layer installs them).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/component.h"

namespace quarix::db {

class TDataSet;

class TCustomConnection : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TCustomConnection*)>;

  explicit TCustomConnection(TComponent* owner = nullptr);
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Datasets that work through this connection.
  int DataSetCount() const noexcept { return static_cast<int>(clients_.size()); }
  TDataSet* DataSets(int index) const { return clients_.at(index); }
  void RegisterClient(TDataSet* dataset);
  void UnRegisterClient(TDataSet* dataset);

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  // Tells the registered datasets that the connection opened or closed.
  void SendConnectEvent(bool connecting);
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::vector<TDataSet*> clients_;
  bool streamed_connected_ = false;
};

// What a password dialog can do to the session that asked for it.
class IDBSession {
 public:
  virtual ~IDBSession() = default;
  virtual void AddPassword(const std::string& password) = 0;
  virtual void RemovePassword(const std::string& password) = 0;
  virtual void RemoveAllPasswords() = 0;
};

// Asks the user for a table password and adds it to the session; false
// when the user gave none. Without an installed dialog: false.
using TPasswordDialogFunction = std::function<bool(IDBSession& session)>;
void SetPasswordDialog(TPasswordDialogFunction dialog);
bool PasswordDialog(IDBSession& session);

// Asks for the user name and password of a remote login; false when the
// user cancelled. Without an installed dialog: false.
using TRemoteLoginDialogFunction =
    std::function<bool(std::string& user_name, std::string& password)>;
void SetRemoteLoginDialog(TRemoteLoginDialogFunction dialog);
bool RemoteLoginDialog(std::string& user_name, std::string& password);

}  // namespace quarix::db
