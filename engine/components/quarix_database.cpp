/*
 * Connects a database component to a data directory through a session and passes transactions and
 * SQL on to the engine. Names are held in UTF-8 with forward slashes and converted to the engine's
 * code page where they cross over. Property setters store values unchecked while the component is
 * loading and otherwise refuse most changes on an open database; DoConnect then links the session
 * and opens the directory. The handle is either opened here or attached from outside, and
 * DoDisconnect closes only the first kind.
 */
#include "engine/components/quarix_database.h"

#include <algorithm>

#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_query.h"
#include "engine/components/quarix_session.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "platform/db/charset.h"
#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"

namespace quarix {

namespace {

constexpr const char* kDatabaseOpen = "Cannot perform this operation on an open database";
constexpr const char* kDatabaseClosed = "Cannot perform this operation on a closed database";
constexpr std::size_t kMaxEngineText = 255;

// The cut comes after the conversion: Windows-1252 has one byte per character, so 255 bytes never
// split one, as they could in UTF-8.
std::string EngineText(const std::string& utf8) {
  return Utf8ToCp1252(utf8).substr(0, kMaxEngineText);
}

// Strips slashes at both ends: "/data/" becomes "data", and a text of slashes alone becomes empty.
std::string TrimDelimiters(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  std::size_t lead = 0;
  while (lead < s.size() && s[lead] == '/') ++lead;
  return s.substr(lead);
}

}  // namespace

// Gives paths one spelling so that the setters can compare them as plain text: "C:\data\" becomes
// "C:/data".
std::string NormalizeComponentPath(const std::string& path) {
  std::string s = path;
  std::replace(s.begin(), s.end(), '\\', '/');
  // The root folder keeps its only delimiter.
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

TQuarixDatabase::TQuarixDatabase(db::TComponent* owner) : db::TCustomConnection(owner) {
  // The session is chosen in this order: the owner itself, the first automatically named session
  // among the owner's components, then the default session.
  TQuarixSession* session = dynamic_cast<TQuarixSession*>(owner);
  // Beside an automatically named session a database works through it.
  for (int i = 0; session == nullptr && owner != nullptr && i < owner->ComponentCount(); ++i) {
    auto* sibling = dynamic_cast<TQuarixSession*>(owner->Components(i));
    if (sibling != nullptr && sibling->AutoSessionName()) session = sibling;
  }
  if (session == nullptr) session = GetDefaultSession();
  if (session != nullptr) sessionName_ = session->SessionName();
  SetSessionLink(session);
  keepConnection_ = true;
}

TQuarixDatabase::~TQuarixDatabase() {
  BeginDestroy();
  // DoDisconnect closes the directory through the session, so the link is dropped only after
  // Close.
  try {
    Close();
  } catch (...) {
    // Whatever failed, the component goes.
  }
  SetSessionLink(nullptr);
}

std::string TQuarixDatabase::EngineVersion() const { return kQuarixEngineVersion; }

// Keeps the session's database list and the free notification in step with session_. The old
// session is left before the new one is joined, and null just unlinks.
void TQuarixDatabase::SetSessionLink(TQuarixSession* session) {
  if (session == session_) return;
  if (session_ != nullptr) {
    session_->RemoveDatabase(this);
    if (!HasState(db::csDestroying)) RemoveFreeNotification(session_);
  }
  session_ = session;
  if (session_ != nullptr) {
    session_->AddDatabase(this);
    if (!HasState(db::csDestroying)) FreeNotification(session_);
  }
}

// ---- Properties ----

void TQuarixDatabase::SetDatabaseName(const std::string& value) {
  const std::string name = NormalizeComponentPath(value);
  if (HasState(db::csLoading)) {
    databaseName_ = name;
    return;
  }
  // An unchanged name returns before CheckClosed, so assigning it again on an open database is no
  // error.
  if (name == databaseName_) return;
  CheckClosed();
  // In-memory names are kept for temporary databases.
  if (!name.empty() && !temporary_ && IsMemoryDatabaseName(Utf8ToCp1252(name)))
    db::DatabaseErrorFmt("Database name '%s' is not valid", {name});
  CheckDuplicateName(name);
  databaseName_ = name;
}

void TQuarixDatabase::SetDirectory(const std::string& value) {
  const std::string path = NormalizeComponentPath(value);
  if (HasState(db::csLoading)) {
    directory_ = path;
    return;
  }
  if (path == directory_) return;
  CheckClosed();
  directory_ = path;
}

void TQuarixDatabase::SetRemoteDatabase(const std::string& value) {
  const std::string name = TrimDelimiters(NormalizeComponentPath(value));
  if (HasState(db::csLoading)) {
    remoteDatabase_ = name;
    return;
  }
  if (name == remoteDatabase_) return;
  CheckClosed();
  remoteDatabase_ = name;
}

void TQuarixDatabase::SetKeepConnection(bool value) {
  keepConnection_ = value;
  // Once the connection need not be kept, a database without users closes at once.
  if (!value && refCount_ == 0 && !HasState(db::csLoading)) Close();
}

void TQuarixDatabase::SetKeepTablesOpen(bool value) {
  // Unlike the other setters this does not compare first, so even the same value raises on an open
  // database.
  CheckClosed();
  keepTablesOpen_ = value;
}

void TQuarixDatabase::SetSessionName(const std::string& value) {
  if (HasState(db::csLoading)) {
    sessionName_ = value;
    return;
  }
  if (value == sessionName_) return;
  CheckClosed();
  sessionName_ = value;
  // The session need not exist yet; DoConnect links again and then insists on it.
  LinkSession(false);
}

// ---- Session and name ----

void TQuarixDatabase::LinkSession(bool required) {
  // A lookup that finds no session leaves the current link in place. When required is true, the
  // session is also activated, because DoConnect goes on to use its engine session.
  TQuarixEngine* engine = GetEngineComponent();
  TQuarixSession* session =
      required ? engine->SessionByName(sessionName_) : engine->FindSession(sessionName_);
  if (session != nullptr && session != session_) SetSessionLink(session);
  try {
    CheckDuplicateName(databaseName_);
  } catch (...) {
    // The name may be free in the old session but taken in the new one. It is cleared before the
    // error goes on, so that two databases of one session never keep the same name.
    databaseName_.clear();
    throw;
  }
  if (required && session_ != nullptr) session_->SetActive(true);
}

void TQuarixDatabase::CheckDuplicateName(const std::string& name) {
  if (session_ == nullptr || name.empty()) return;
  // Names are compared in the engine's code page without regard to case, so "Sales" and "SALES"
  // clash.
  const std::string key = Utf8ToCp1252(name);
  for (int i = 0; i < session_->DatabaseCount(); ++i) {
    TQuarixDatabase* other = session_->Databases(i);
    if (other == this || !SameTextFold(Utf8ToCp1252(other->DatabaseName()), key)) continue;
    if (!other->Temporary() || other->RefCount() > 0)
      db::DatabaseErrorFmt("Database name '%s' already exists", {name});
    // A temporary database nobody uses gives its name up.
    delete other;
    // The deleted database has removed itself from the session's list, so the loop's index and
    // count no longer hold.
    return;
  }
}

// Setters called during loading skipped linking and checks; with all properties in place, the
// session link and the duplicate check are made up for here.
void TQuarixDatabase::Loaded() {
  db::TCustomConnection::Loaded();
  if (!Connected()) {
    LinkSession(false);
  }
}

void TQuarixDatabase::Notification(db::TComponent* component, db::TOperation operation) {
  db::TCustomConnection::Notification(component, operation);
  if (operation != db::opRemove || component == nullptr || component != session_) return;
  auto* session = static_cast<TQuarixSession*>(component);
  // For the default session only the link is cut. For any other the database is closed first,
  // while its session can still be reached.
  if (session->IsDefaultSession()) {
    session_->RemoveDatabase(this);
    session_ = nullptr;
    return;
  }
  try {
    Close();
  } catch (...) {
    // The session is going; its directory goes with it.
  }
  session_->RemoveDatabase(this);
  session_ = nullptr;
  sessionName_.clear();
  // The engine component may be gone already, in which case the database stays without a session.
  if (TQuarixEngine::Instance() != nullptr)
    SetSessionLink(TQuarixEngine::Instance()->FindSession(""));
}

// ---- Connecting ----

void TQuarixDatabase::CheckOpen() const {
  if (!Connected()) db::DatabaseError(kDatabaseClosed);
}

void TQuarixDatabase::CheckClosed() const {
  if (Connected()) db::DatabaseError(kDatabaseOpen);
}

void TQuarixDatabase::DoConnect() {
  // An attached directory already supplies the handle, so nothing is opened over it.
  if (handle_ != nullptr) return;
  if (databaseName_.empty() && !temporary_) db::DatabaseError("Database name is missing");
  LinkSession(true);
  TDataSession* engineSession = session_->EngineSession();
  // A remote session opens by the remote name and passes no directory. A local one uses
  // directory_, except for an in-memory name, whose directory the engine session works out.
  if (session_->SessionType() == stRemote) {
    handle_ = engineSession->OpenDataDirectory(EngineText(remoteDatabase_), "", false, false,
                                               keepTablesOpen_);
  } else {
    const std::string name = EngineText(TrimDelimiters(databaseName_));
    std::string directory;
    if (IsMemoryDatabaseName(name))
      engineSession->ResolveDatabaseDirectory(name, directory);
    else
      directory = EngineText(directory_);
    handle_ = engineSession->OpenDataDirectory(name, directory, false, false, keepTablesOpen_);
  }
  // Marks the handle as opened here, which obliges DoDisconnect to close it.
  attached_ = false;
}

void TQuarixDatabase::DoDisconnect() {
  if (handle_ == nullptr) return;
  // Datasets are closed while the handle is still valid.
  CloseDataSets();
  if (attached_) {
    attached_ = false;
  } else if (session_ != nullptr && session_->EngineSession() != nullptr) {
    session_->EngineSession()->CloseDataDirectory(handle_);
  }
  handle_ = nullptr;
  refCount_ = 0;
}

// Closing one dataset may take others out of the list, hence the backward walk and the repeated
// count check. If closing number 4 leaves two, 3 and 2 are skipped and 1 is next.
void TQuarixDatabase::CloseDataSets() {
  for (int i = DataSetCount() - 1; i >= 0; --i) {
    if (i >= DataSetCount()) continue;
    DataSets(i)->Close();
  }
}

// Adopts a directory opened elsewhere and takes name and path from it, bypassing the setters.
// DoDisconnect will let go of it without closing it.
void TQuarixDatabase::AttachDirectory(TDataDirectory* directory) {
  handle_ = directory;
  attached_ = true;
  databaseName_ = Cp1252ToUtf8(directory->DatabaseName());
  directory_ = NormalizeComponentPath(Cp1252ToUtf8(directory->DirectoryPath()));
}

// ---- Transactions ----

void TQuarixDatabase::StartTransaction(const std::vector<std::string>* tables) {
  CheckOpen();
  if (handle_->InTransaction())
    db::DatabaseErrorFmt("Database '%s' already has an active transaction", {databaseName_});
  // A null list and an empty one are different requests: null is passed on as null, an empty list
  // as a list with no tables.
  if (tables == nullptr) {
    handle_->StartTransaction(false, nullptr);
    return;
  }
  std::vector<std::string> names;
  for (const std::string& t : *tables) names.push_back(EngineText(t));
  handle_->StartTransaction(false, &names);
}

void TQuarixDatabase::Commit(bool forceFlush) {
  CheckOpen();
  EndTransaction(true, forceFlush);
}

void TQuarixDatabase::Rollback() {
  CheckOpen();
  EndTransaction(false, false);
}

// Shared end of Commit and Rollback; raises when no transaction is active, before either engine
// call.
void TQuarixDatabase::EndTransaction(bool commit, bool forceFlush) {
  if (handle_ == nullptr || !handle_->InTransaction())
    db::DatabaseErrorFmt("Database '%s' has no active transaction", {databaseName_});
  if (commit)
    handle_->Commit(forceFlush, true, false);
  else
    handle_->Rollback(false);
}

bool TQuarixDatabase::InTransaction() const {
  return handle_ != nullptr && handle_->InTransaction();
}

// Runs a statement and returns the number of rows affected, opening the database if need be. A
// query passed in is reused and stays the caller's; otherwise a temporary one lives until the
// count has been read.
int TQuarixDatabase::Execute(const std::string& sql, const TQuarixParams* params,
                             TQuarixQuery* query) {
  Open();
  std::unique_ptr<TQuarixQuery> own;
  if (query == nullptr) {
    own = std::make_unique<TQuarixQuery>();
    query = own.get();
  }
  // A reused query may still be open from its last statement, so it is closed before its session,
  // database and SQL are replaced.
  query->Close();
  query->SetSessionName(sessionName_);
  query->SetDatabaseName(databaseName_);
  query->SetSQL(sql);
  // By name: the caller's list need not follow the order of the markers.
  if (params != nullptr && params->Count() > 0) query->AssignScriptValues(*params);
  query->ExecSQL();
  return query->RowsAffected();
}

}  // namespace quarix
