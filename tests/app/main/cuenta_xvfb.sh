#!/usr/bin/env bash
# The company's bank account typed as a user types it, through the windows
# of the whole program on a virtual X server: in a new company's editor,
# page "Datos Fiscales y Bancarios", the empty masked field of "IBAN Pagos
# AEAT" is clicked well to the right of its start and the account's 20
# digits typed. The field holds the whole account and its IBAN check digits
# are shown; the company is saved, and its editor opened again with
# "Modificar" shows the whole account stored. The field's text is read as
# the user copies it (Ctrl+A, Ctrl+C: the X clipboard).
#
#   cuenta_xvfb.sh <quintaral> <quintaral-datos>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v xclip >/dev/null || { echo "xclip no está instalado (scripts/deps.sh)"; exit 77; }
xvfb_arranca "$@"
. "$(dirname "$0")/quintaral_comun.sh"
quintaral_arranca "$@"

cuenta="2100-0418-45-0200051332"
# The text of the field that has the keyboard, copied by the user.
copia() {
  # Emptied first, so that a copy that did not happen is not read as the
  # one before; xclip stays to serve it until the program takes it over.
  printf '' | xclip -selection clipboard >/dev/null 2>&1
  xvfb_teclas ctrl+a ctrl+c
  timeout 5 xclip -o -selection clipboard 2>/dev/null || true
}
# The account field of editor $1: clicked right of its start, on its page.
campo_cuenta() {
  xvfb_clic "$1" 232 69  # page "Datos Fiscales y Bancarios"
  xvfb_clic "$1" 560 410 # IBAN Pagos AEAT, well inside the field
}
# The IBAN box beside the field, copied.
iban() {
  xvfb_clic "$1" 190 410
  copia
}

# General > "Gestión de Empresas y Ejercicios", "Añadir Empresa".
quintaral_interior 194 976 "$principal" alt+g Down Return
alta=$(quintaral_boton 194 976 "^Añadir nueva empresa$")
xvfb_escribe "Marta Gil Soler"
xvfb_teclas Tab
xvfb_escribe "12345678Z"
campo_cuenta "$alta"
xvfb_escribe "${cuenta//-/}"
xvfb_captura "$alta" xvfb_cuenta_tecleada
escrita=$(copia)
[ "$escrita" = "$cuenta" ] || xvfb_fallo "la cuenta tecleada se ve como «$escrita»"
[ "$(iban "$alta")" = "ES91" ] || xvfb_fallo "el IBAN de la cuenta no es ES91: «$(iban "$alta")»"
xvfb_clic "$alta" 375 69  # page "Actividades"
xvfb_clic "$alta" 378 137 # I.A.E., which a company needs
xvfb_escribe "763"
xvfb_clic "$alta" 178 -23 # Grabar
xvfb_cerrada "^Añadir nueva empresa$" || xvfb_fallo "la empresa no se graba"
solo "" "al grabar la empresa"

# The new company, selected in the list, opened again.
modifica=$(quintaral_boton 525 976 "^Modificar datos empresa$") # Modificar
campo_cuenta "$modifica"
xvfb_captura "$modifica" xvfb_cuenta_grabada
guardada=$(copia)
[ "$guardada" = "$cuenta" ] || xvfb_fallo "la cuenta grabada es «$guardada»"
[ "$(iban "$modifica")" = "ES91" ] || xvfb_fallo "el IBAN grabado no es ES91"
xvfb_clic "$modifica" -170 -23 # Salir
xvfb_cerrada "^Modificar datos empresa$" || {
  # Leaving unchanged may still ask.
  xvfb_activa "^Atención:?$" >/dev/null
  xvfb_teclas Return
  xvfb_cerrada "^Modificar datos empresa$" || xvfb_fallo "el editor de la empresa no se cierra"
}
solo "" "tras cerrar la empresa"
quintaral_sal
