/*
 * Turns values read from a client's request into things the engine can work with: a directory of
 * the session, a file path below that directory, or a parameter block. Reads consume the request
 * in order, so callers must follow its layout. Errors raised here reach the client through Handle.
 */
#include "engine/server/request_handler.h"

#include <filesystem>

#include "engine/core/data_directory.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/remote/procedure_wire.h"
#include "engine/server/server_session.h"

namespace quarix::server {

TDataDirectory* TRequestHandler::ReadDirectory() {
  const auto handle = ReadRequestNumber<std::uint32_t>();
  TDataDirectory* directory = DataSession()->FindDirectory(handle);
  if (directory == nullptr) RaiseError(QUARIX_REMOTEINVREQUEST);
  return directory;
}

// Compares normalized path texts, so the file need not exist. With base /data/db, "../x" becomes
// /data/x, whose relative path starts with ".." and is refused. In-memory directories are refused
// for any name.
std::string TRequestHandler::ConfinedFileName(TDataDirectory* directory, std::string_view name) {
  namespace fs = std::filesystem;
  const fs::path base = fs::absolute(directory->DirectoryPath()).lexically_normal();
  fs::path file = NormalizePathDelimiters(name);
  if (file.is_relative()) file = base / file;
  file = file.lexically_normal();
  const fs::path relative = file.lexically_relative(base);
  if (directory->IsMemory() || relative.empty() || *relative.begin() == "..")
    RaiseError(QUARIX_REMOTENOTAUTH,
               {.UserName = DataSession()->UserName(), .DatabaseName = directory->DatabaseName()});
  return file.string();
}

std::uint16_t TRequestHandler::ReadParams(std::vector<std::uint8_t>& block) {
  return ReadProcedureParams([this] { return ReadRequestBytes(); }, block);
}

}  // namespace quarix::server
