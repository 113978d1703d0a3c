// The mail windows the program creates by class name: the hidden sending
// window and the recipients list made at start.
#pragma once

namespace quintaral::mail {

void RegisterMailForms();

}  // namespace quintaral::mail
