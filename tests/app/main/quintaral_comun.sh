# Sourced, after tests/support/xvfb_comun.sh, by the scripts that keep books
# through the windows of the whole quintaral program on a new data root, as
# a new user keeps them. The points clicked were measured on this server's
# screen (1280x1024, the main window maximized); the dialogs' points are
# taken from their own corners. A window is opened once the user could see
# what opens it (the menu drawn, the inner window's button drawn), and the
# way to it is taken again, a bounded number of times, only while it has
# not come: never a point clicked after a fixed delay.

principal="^Quintaral  v\. 2014"

# How many menus the program shows: its windows titled with the program's
# own name (as Qt names a popup) or with none.
quintaral_menus() {
  local id n=0
  for id in $(xdotool search --onlyvisible --class '^quintaral$' 2>/dev/null); do
    case "$(xdotool getwindowname "$id" 2>/dev/null)" in
    "" | quintaral) n=$((n + 1)) ;;
    esac
  done
  echo "$n"
}
# Waits up to $2 seconds until the program shows more menus than $1 (with
# a third argument: no more than $1).
quintaral_espera_menus() {
  local antes="$1" fin=$((SECONDS + $2)) ahora
  while :; do
    ahora=$(quintaral_menus)
    if [ -z "${3:-}" ]; then [ "$ahora" -le "$antes" ] || return 0; else [ "$ahora" -gt "$antes" ] || return 0; fi
    [ "$SECONDS" -lt "$fin" ] || return 1
    sleep 0.2
  done
}
# Chooses an entry of the menu bar of window $1 (a title pattern) as a user
# does: the window given the keyboard, the menu key $2 pressed and, once
# the menu is drawn, the way to the entry (the keys after $2, Return last).
# True once the menu closed on the entry. A busy machine may still be
# handing the keyboard back from a window just closed, and the menu key is
# then lost: whatever menu stayed open is closed and it is tried again.
quintaral_menu() {
  local ventana="$1" tecla="$2" intento antes i
  shift 2
  for intento in 1 2 3 4 5; do
    xvfb_activa "$ventana" >/dev/null
    antes=$(quintaral_menus)
    xdotool key "$tecla"
    if quintaral_espera_menus "$antes" $((10 * intento)); then
      xvfb_teclas "$@"
      quintaral_espera_menus "$antes" 30 cerrado && return 0
    fi
    for i in 1 2 3 4 5; do
      [ "$(quintaral_menus)" -gt "$antes" ] || break
      xdotool key Escape
      sleep 0.3
    done
  done
  xvfb_fallo "el menú de «$ventana» no se abre con $tecla"
}
# A menu entry (as quintaral_menu, from $1 on) that opens the window titled
# $2; its id is said once it has the keyboard. The entry is chosen again
# only while the window has not come.
quintaral_menu_abre() {
  local titulo="$2" ventana="$1" intento id
  shift 2
  for intento in 1 2 3; do
    quintaral_menu "$ventana" "$@"
    id=$(xvfb_ventana "$titulo" $((30 * intento)))
    if [ -n "$id" ]; then
      xvfb_teclado "$id"
      return 0
    fi
  done
  xvfb_fallo "no aparece la ventana «$titulo»"
}

# A fingerprint of what the screen shows in the 24x24 square around a point.
quintaral_zona() {
  import -window root -crop "24x24+$(($1 - 12))+$(($2 - 12))" rgb:- 2>/dev/null | md5sum
}
# Waits up to $4 seconds until the square around a point differs from
# fingerprint $3 and has stayed so for a moment: what opens there is drawn.
quintaral_dibujada() {
  local x="$1" y="$2" antes="$3" fin=$((SECONDS + $4)) ahora previa=""
  while [ "$SECONDS" -lt "$fin" ]; do
    ahora=$(quintaral_zona "$x" "$y")
    [ "$ahora" = "$antes" ] || [ "$ahora" != "$previa" ] || return 0
    previa=$ahora
    sleep 0.3
  done
  return 1
}
# An inner window opened from the menu (the arguments from $3 on, as
# quintaral_menu takes them); done once the point $1,$2 of the screen, where
# its button is to be clicked (quintaral_boton), shows it drawn.
quintaral_interior() {
  local x="$1" y="$2" antes
  shift 2
  antes=$(quintaral_zona "$x" "$y")
  quintaral_menu "$@"
  quintaral_dibujada "$x" "$y" "$antes" 120 || xvfb_fallo "no se dibuja la ventana del menú $*"
}
# Clicks the point $1,$2 of the screen, a button drawn there, until the
# window titled $3 opens, and gives it the keyboard. A click that lands
# while the (modal) window is on its way is lost on the window behind it,
# so it is repeated only while the window has not come, each time waiting
# longer for it.
quintaral_boton() {
  local x="$1" y="$2" titulo="$3" intento id
  for intento in 1 2 3 4 5; do
    xvfb_pantalla "$x" "$y"
    id=$(xvfb_ventana "$titulo" $((8 * intento)))
    if [ -n "$id" ]; then
      xvfb_teclado "$id"
      return 0
    fi
  done
  xvfb_fallo "no aparece la ventana «$titulo»"
}

# Only the main window (and the window being worked in) may be open.
solo() { xvfb_solo "$principal${1:+|$1}" "${2:-aparece un aviso inesperado}"; }

# A new data root in $tmp/Datos, made by the program quintaral-datos ($2),
# and the program ($1) started on it; the previews it shows are saved as
# PDFs in $tmp/vistas. The folder goes when the script ends.
quintaral_arranca() {
  local programa datos
  programa="$(realpath "$1")"
  datos="$(realpath "$2")"
  tmp="$(mktemp -d)"
  trap 'xvfb_limpia; rm -rf "$tmp"' EXIT
  "$datos" "$tmp/Datos" >/dev/null
  mkdir "$tmp/vistas"
  cd "$tmp/Datos"
  xvfb_programa "$programa" --vistas-pdf "$tmp/vistas"
  xvfb_activa "Selección de Empresa y Ejercicio" 120 >/dev/null
  xvfb_teclas Escape
  xvfb_activa "$principal" >/dev/null
}

# General > "Gestión de Empresas y Ejercicios": the company "Marta Gil
# Soler" (N.I.F. 12345678Z, I.A.E. 763) and its year 2025, opened. The
# window's buttons share their mnemonics, so they are clicked.
quintaral_empresa_nueva() {
  local alta ejercicio
  quintaral_interior 194 976 "$principal" alt+g Down Return
  alta=$(quintaral_boton 194 976 "^Añadir nueva empresa$") # Añadir Empresa
  xvfb_captura "$alta" xvfb_alta_empresa
  # The name takes the keyboard as the dialog opens.
  xvfb_escribe "Marta Gil Soler"
  xvfb_teclas Tab
  xvfb_escribe "12345678Z"
  xvfb_clic "$alta" 375 69  # page "Actividades"
  xvfb_clic "$alta" 378 137 # I.A.E.
  xvfb_escribe "763"
  xvfb_clic "$alta" 178 -23 # Grabar
  xvfb_cerrada "^Añadir nueva empresa$" || xvfb_fallo "la empresa no se graba"
  ejercicio=$(quintaral_boton 359 976 "^Nuevo Ejercicio$") # Añadir Ejercicio
  xvfb_teclas ctrl+a
  xvfb_escribe 2025
  xvfb_teclas Tab
  xvfb_captura "$ejercicio" xvfb_nuevo_ejercicio
  xvfb_teclas alt+a
  xvfb_cerrada "^Nuevo Ejercicio$" 120 || xvfb_fallo "el ejercicio no se crea"
  solo "" "tras crear la empresa y el ejercicio"
  # The new year under the company, opened with a double click.
  xdotool mousemove 173 119 click --repeat 2 --delay 120 1
  xvfb_activa "Empresa: MARTA GIL SOLER +Ejercicio: 2025" >/dev/null
}

# General > Clientes y Proveedores > Datos Generales, then "+": the editor
# of a new client in $ficha.
quintaral_fichas() {
  quintaral_interior 242 121 "$principal" alt+g Down Down Down Right Return
  ficha=$(quintaral_boton 242 121 "^Edición de clientes y proveedores$")
}
# Types a client (a supplier with a second argument) into the open editor
# and saves it: the code is proposed, the name comes after it.
quintaral_cliente() {
  xvfb_teclas Tab
  xvfb_escribe "$1"
  [ -z "${2:-}" ] || xvfb_clic "$ficha" 298 205 # Proveedor
  xvfb_clic "$ficha" -139 -24                   # Grabar
  sleep 0.8
  solo "^Edición de clientes y proveedores$" "al grabar «$1»"
}
# Cancels the next client in the editor and leaves the clients' window.
quintaral_fichas_cierra() {
  xvfb_clic "$ficha" -53 -24 # Cancelar
  xvfb_activa "^Atención$" >/dev/null
  xvfb_teclas Return
  xvfb_cerrada "^Edición de clientes y proveedores$" || xvfb_fallo "la ficha no se cierra"
  xvfb_pantalla 513 121 # Salir of the clients' window
}

# Libros > "Libro de Ingresos, Gastos y Facturas", then "+" on its page
# (the book of income, or the one a page click chose before): the entry
# form in $entrada.
quintaral_entrada() {
  [ -n "${1:-}" ] || quintaral_interior 242 121 "$principal" alt+g Right Return
  entrada=$(quintaral_boton 242 121 "^Libro de Ingresos, Gastos y Facturas$")
}

# A concept or party is chosen in the search dialog its combo opens.
busca() {
  local dialogos="^(Conceptos|Localizar Clientes|Localizar Proveedores)$"
  xvfb_clic "$entrada" "$1" "$2"
  xvfb_activa "$dialogos" >/dev/null
  xvfb_escribe "$3"
  xvfb_teclas Return
  xvfb_cerrada "$dialogos" || xvfb_fallo "la búsqueda de «$3» no se cierra"
}
# One row: concept, party, date, number, text and base, the base typed
# last; "$7" names what is done after it (the due dates, say).
fila() {
  busca 331 169 "$1"
  busca 331 197 "$2"
  xvfb_clic "$entrada" 683 169
  xvfb_teclas ctrl+a
  xvfb_escribe "$3"
  xvfb_clic "$entrada" 695 197
  xvfb_escribe "$4"
  xvfb_clic "$entrada" 446 225
  xvfb_escribe "$5"
  xvfb_clic "$entrada" 172 342
  xvfb_teclas ctrl+a
  xvfb_escribe "$6"
  [ -z "${7:-}" ] || "$7"
}
# ONE click on "Grabar", the focus left where the row left it.
graba() {
  xvfb_clic "$entrada" -138 -23
  sleep 0.8
  solo "^Libro de Ingresos, Gastos y Facturas$" "al grabar $1"
}
# "Salir" of the entry form, answering its question.
sal() {
  xvfb_clic "$entrada" -52 -23
  xvfb_activa "^Atención$" >/dev/null
  xvfb_teclas Return
  xvfb_cerrada "^Libro de Ingresos, Gastos y Facturas$" || xvfb_fallo "el formulario no se cierra"
}

# The listings, previewed; each preview is saved as a PDF and read back
# into $tmp/vista_N.txt.
n=0
# Listados, entry $1 (counted from 0), dialog $2, what is set in it ($3)
# with the dialog in $dlg.
listado() {
  local teclas=(Right Right Right Right Right) i
  for ((i = 0; i < $1; i++)); do teclas+=(Down); done
  dlg=$(quintaral_menu_abre "$principal" "^$2$" alt+g "${teclas[@]}" Return)
  [ -z "${3:-}" ] || "$3"
  xvfb_teclas alt+v
  n=$((n + 1))
  xvfb_fichero "$tmp/vistas/vista_$n.pdf" || xvfb_fallo "la vista preliminar $n no se ha guardado"
  sleep 1
  # Closing the preview closes the listing's dialog too.
  xvfb_teclas Escape
  xvfb_cerrada "^$2$" || xvfb_fallo "el listado «$2» no se cierra"
  pdftotext -layout "$tmp/vistas/vista_$n.pdf" "$tmp/vista_$n.txt"
}
muestra() {
  grep -qE -- "$2" "$tmp/vista_$1.txt" || {
    cat "$tmp/vista_$1.txt" >&2
    xvfb_fallo "el listado $1 no muestra «$2»"
  }
}
# The whole year of the income book or, with $gastos set, of the expenses'.
libro() {
  [ -z "${gastos:-}" ] || xvfb_clic "$dlg" 30 121 # Libro de Gastos
  xvfb_clic "$dlg" 262 189                         # Desde Fecha
  xvfb_teclas ctrl+a
  xvfb_escribe 01/01/25
  xvfb_clic "$dlg" 262 218 # Hasta Fecha
  xvfb_teclas ctrl+a
  xvfb_escribe 31/12/25
}
todos() { xvfb_clic "$dlg" 30 241; } # Todos, collected or not

# The first paragraph of message box $1, as the user selects it with a
# triple click: the X primary selection.
texto_aviso() {
  xdotool mousemove --window "$1" 120 22 click --repeat 3 --delay 80 1
  sleep 0.5
  timeout 5 xclip -o -selection primary 2>/dev/null || true
}

# General > Salir, the menu's last entry; the program must end with 0.
quintaral_sal() {
  quintaral_menu_abre "$principal" "^Confirmación$" alt+g Up Return >/dev/null
  xvfb_teclas Return
  xvfb_fin 120
  [ "$XVFB_CODIGO" -eq 0 ] || xvfb_fallo "el programa termina con el código $XVFB_CODIGO"
  echo "OK"
}
