// The sixteen hourly tasks of an agenda page: task k (1..16) is the hour
// k + 6, stored in the field named by the Spanish number k.
#pragma once

#include <string>

namespace quarix::app {

constexpr int kTareasAgenda = 16;

// "UNO" .. "DIECISEIS" for k = 1..16.
const char* CampoTarea(int k);
// The hour's caption as the windows show it: "  7." .. "22.".
std::string HoraTarea(int k);

// The reminder switch: 0 ("Sí") reminds; an empty switch counts as 0.
constexpr int kAvisarSi = 0;
constexpr int kAvisarNo = 1;

}  // namespace quarix::app
