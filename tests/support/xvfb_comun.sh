# Sourced by the tests that start a whole program (quintaral, repara) as its
# own process on a virtual X server with a window manager and drive it with
# xdotool, as a user would with the keyboard.
#
# A test script calls xvfb_arranca "$@" first: the script runs again under
# xvfb-run, with openbox, leak detection on and a time limit.

xvfb_fallo() {
  echo "FALLO: $*" >&2
  # What the screen showed when it failed, and which windows were open.
  if [ -n "${QUINTARAL_KEEP_PICTURES:-}" ] && [ -n "${DISPLAY:-}" ]; then
    mkdir -p "$QUINTARAL_KEEP_PICTURES"
    import -window root "$QUINTARAL_KEEP_PICTURES/xvfb_fallo.png" 2>/dev/null || true
  fi
  [ -z "${DISPLAY:-}" ] || xvfb_titulos >&2 || true
  exit 1
}

xvfb_arranca() {
  local herramienta
  for herramienta in xvfb-run xdotool import openbox; do
    command -v "$herramienta" >/dev/null || {
      echo "$herramienta no está instalado (scripts/deps.sh)"
      exit 77
    }
  done
  if [ -z "${QUINTARAL_EN_XVFB:-}" ]; then
    export QUINTARAL_EN_XVFB=1
    local limite="${QUINTARAL_XVFB_LIMITE:-300}" codigo=0
    timeout "$limite" xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@" || codigo=$?
    [ "$codigo" -ne 124 ] || echo "FALLO: la prueba no ha terminado en $limite s" >&2
    exit "$codigo"
  fi
  # Leaks are looked for at the program's end (a sanitized build ends with
  # a failing code when it finds one); what the suppression file names are
  # the libraries' own, each with its reason there.
  local supresiones
  supresiones="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan_qt.supp"
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
  export LSAN_OPTIONS="suppressions=$supresiones:print_suppressions=0"
  export QT_QPA_PLATFORM=xcb
  # A private runtime folder, as a desktop session gives one.
  XDG_RUNTIME_DIR="$(mktemp -d)"
  export XDG_RUNTIME_DIR
  openbox >/dev/null 2>&1 &
  XVFB_GESTOR=$!
  trap xvfb_limpia EXIT
  sleep 0.5
  # A keyboard with the accented letters on AltGr: xdotool types them with
  # keys of the map instead of remapping a spare key for each one, which the
  # program may read after the map is put back, losing the letter.
  if command -v setxkbmap >/dev/null; then
    setxkbmap -layout us -variant altgr-intl 2>/dev/null || true
  fi
}

XVFB_PROGRAMA=""
xvfb_limpia() {
  [ -z "$XVFB_PROGRAMA" ] || kill "$XVFB_PROGRAMA" 2>/dev/null || true
  kill "$XVFB_GESTOR" 2>/dev/null || true
  rm -rf "$XDG_RUNTIME_DIR"
}

# Starts the program in the background; its pid in XVFB_PROGRAMA.
xvfb_programa() {
  "$@" &
  XVFB_PROGRAMA=$!
}

# The id of the newest visible window whose title matches, waiting up to
# $2 seconds (60 by default); empty when none appears. The waits are long
# because a sanitized program on a busy machine opens its windows slowly;
# they end as soon as the window is there.
xvfb_ventana() {
  local titulo="$1" limite="${2:-60}" id="" antes="" fin
  fin=$((SECONDS + limite))
  timeout "$limite" xdotool search --sync --onlyvisible --name "$titulo" >/dev/null 2>&1 || return 0
  # A dialog's first native window may be replaced as it turns modal: the
  # newest one is taken once it has stayed the newest for a moment.
  while :; do
    sleep 0.4
    id=$(xdotool search --onlyvisible --name "$titulo" 2>/dev/null | tail -n 1)
    [ -z "$id" ] || [ "$id" != "$antes" ] || break
    [ "$SECONDS" -lt "$fin" ] || break
    antes=$id
  done
  echo "$id"
}

# Gives window $1 the keyboard and says its id.
xvfb_teclado() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null || true
  sleep 0.3
  echo "$1"
}

# Waits for a window and gives it the keyboard; fails naming what is missing.
xvfb_activa() {
  local titulo="$1" limite="${2:-60}" id
  id=$(xvfb_ventana "$titulo" "$limite")
  [ -n "$id" ] || xvfb_fallo "no aparece la ventana «$titulo»"
  xvfb_teclado "$id"
}

# Keys to the window that has the keyboard, through the XTEST extension.
xvfb_teclas() {
  local tecla
  for tecla in "$@"; do
    xdotool key "$tecla"
    sleep 0.15
  done
}

xvfb_escribe() {
  xdotool type --delay 60 "$1"
  sleep 0.2
}

# True once the window with that title is gone (up to $2 seconds).
xvfb_cerrada() {
  local titulo="$1" limite="${2:-60}" i
  for i in $(seq 1 $((limite * 10))); do
    [ -z "$(xdotool search --onlyvisible --name "$titulo" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}

# A picture of one window into $QUINTARAL_KEEP_PICTURES, when it is set.
xvfb_captura() {
  [ -n "${QUINTARAL_KEEP_PICTURES:-}" ] || return 0
  mkdir -p "$QUINTARAL_KEEP_PICTURES"
  import -window "$1" "$QUINTARAL_KEEP_PICTURES/$2.png"
}

# Waits for the program to end and sets XVFB_CODIGO to its exit code; fails
# when it does not end within $1 seconds. Not in a subshell: only this shell
# may wait for the program.
xvfb_fin() {
  local limite="${1:-30}" i
  for i in $(seq 1 $((limite * 10))); do
    if ! kill -0 "$XVFB_PROGRAMA" 2>/dev/null; then
      XVFB_CODIGO=0
      wait "$XVFB_PROGRAMA" || XVFB_CODIGO=$?
      XVFB_PROGRAMA=""
      return 0
    fi
    sleep 0.1
  done
  xvfb_fallo "el programa no termina"
}

# The titles of the program's visible windows, one a line ("(sin título)"
# for a window without one, as a bare message box is).
xvfb_titulos() {
  local id nombre
  for id in $(xdotool search --onlyvisible --class '^(quintaral|repara)$' 2>/dev/null); do
    nombre=$(xdotool getwindowname "$id" 2>/dev/null || true)
    echo "${nombre:-(sin título)}"
  done
}

# A mouse click at a point of a window: x and y from its top-left corner,
# or from its right and bottom edges when negative, so that a button row at
# the foot of a dialog is found whatever the dialog's size. No --sync: the
# move and the click go in order on one connection anyway, and --sync waits
# 15 seconds for a pointer that is already at the point (the same button
# clicked twice in a row) to move.
xvfb_clic() {
  local id="$1" x="$2" y="$3" WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=')"
  [ "$x" -ge 0 ] || x=$((WIDTH + x))
  [ "$y" -ge 0 ] || y=$((HEIGHT + y))
  xdotool mousemove --window "$id" "$x" "$y" click 1
  sleep 0.4
}

# A click at a point of the screen.
xvfb_pantalla() {
  xdotool mousemove "$1" "$2" click 1
  sleep 0.4
}

# Waits up to $2 seconds (120 by default) for a file to be written.
xvfb_fichero() {
  local fichero="$1" limite="${2:-120}" i
  for i in $(seq 1 $((limite * 5))); do
    [ -s "$fichero" ] && return 0
    sleep 0.2
  done
  return 1
}

# Fails when the program shows any window whose title does not match the
# pattern: a message box nobody asked for.
xvfb_solo() {
  local patron="$1" que="$2" otras
  otras=$(xvfb_titulos | grep -vE -- "$patron" || true)
  [ -z "$otras" ] || xvfb_fallo "$que: $otras"
}
