// Where the web update looks and what it compares: the update server's base
// URL ([ACTUALIZACION] "URL:" of QUINTARAL.INI in the start folder), the
// program file whose date is the installed version, and the idle time-out.
#pragma once

#include <QString>

namespace quintaral::update {

inline constexpr const char* kUpdaterName = "updquintaral.exe";

struct TWebUpdateSettings {
  QString base_url;      // without a trailing "/"
  QString program_file;  // the installed program
  int idle_timeout_ms = 60000;
};

// The settings of a start folder: its INI's URL, else the maker's address;
// the running program file.
TWebUpdateSettings ReadWebUpdateSettings(const QString& start_folder);

QString DefaultUpdateUrl();

}  // namespace quintaral::update
