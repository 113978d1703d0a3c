// What model 303 takes from the data root's configuration file
// (QUINTARAL.INI, section [AEAT]): the developer's NIF of the tagged record
// and the host of the tax agency's web service.
#pragma once

#include <string>

namespace quarix::app {

// Key NIFDesarrollador: 9 characters, blanks when unset.
std::string NIFDesarrollador();
// Key HostServicioWeb; the agency's own host when unset.
std::string HostServicioWeb();
// The web service's address for a copy of the record at `fichero`: the
// path is percent-encoded (UTF-8, unreserved characters kept), so that a
// blank, "&", "#" or an accented letter cannot break the address.
std::string DireccionServicioWeb(const std::string& host, const std::string& fichero);

}  // namespace quarix::app
