// The hold on the operations with third parties of the open year. The
// listing of operations above a threshold and model 347 both rebuild the
// year's table mod347 from the book; two users doing it at once would mix
// their rows, so each takes this hold first and gives up when another user
// has it.
#pragma once

#include <cstdint>

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

class TDM;

// The one semaphore number of the hold, on the year's table mod347 (the
// engine's numbers run from 1 to 1024).
inline constexpr std::int32_t kSemaforoMod347 = 347;

inline constexpr const char* kTextoMod347Ocupado =
    "Otro usuario está calculando las operaciones con terceros de este ejercicio. "
    "Inténtelo más tarde.";

class TBloqueoMod347 {
 public:
  // Tries once, without waiting, on the data module's Mod347 (open with the
  // company-year).
  explicit TBloqueoMod347(TDM& dm);
  explicit TBloqueoMod347(TQuarixTable& mod347);
  // Releases the hold when it was taken; never throws.
  ~TBloqueoMod347();
  TBloqueoMod347(const TBloqueoMod347&) = delete;
  TBloqueoMod347& operator=(const TBloqueoMod347&) = delete;

  bool Obtenido() const noexcept { return obtenido_; }
  // True when held; otherwise shows the refusal (caption "Atención") and
  // answers false.
  bool AvisaSiOcupado() const;

 private:
  TQuarixTable& tabla_;
  bool obtenido_ = false;
};

}  // namespace quarix::app
