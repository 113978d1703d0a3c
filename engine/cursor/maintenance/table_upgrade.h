// Upgrading a table written by an older file format to the current one.
#pragma once

#include <string>

#include "engine/core/format/field_desc.h"

namespace quarix {

class TDataCursor;

class TTableUpgrade {
 public:
  // The cursor names the table; it must be closed, exclusive and writable.
  explicit TTableUpgrade(TDataCursor& cursor) noexcept : cursor_(cursor) {}

  // Rewrites the table in the current format; the old files stay beside it
  // under the upgrade extensions.
  void Run(bool progressWanted, bool logWanted);
  // An old default, minimum or maximum text in this format's text form, read
  // with the process's current formats; texts that do not parse are kept.
  static std::string ConvertDefaultText(const TFieldDesc& field, const std::string& text);

 private:
  void SwapInUpgradedTable(const std::string& workName);

  TDataCursor& cursor_;
};

}  // namespace quarix
