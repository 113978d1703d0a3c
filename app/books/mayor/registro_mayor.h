#pragma once

namespace quarix::app {

// The ledger by concept, its period dialog and listing, the client ledger
// listing and the listing of operations with third parties.
void RegistraVentanasMayor();

}  // namespace quarix::app
