#!/usr/bin/env bash
# Makes the screenshots of the AppStream metadata (packaging/screenshots/*.png) from the real
# window: a small shop is written to a simulated register with tarvela-cli, then the window runs
# on a virtual X server with a window manager, maximised, and is driven with the keyboard.
# Needs a build (scripts/run.sh or scripts/test.sh made one) and, once:
#   apt-get install xvfb openbox xdotool wmctrl imagemagick faketime
# Price events are walked through with the clock moved (faketime): their pictures, and the tax
# page's, are looked at, not published (KEEP=1 keeps them in OUT).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${OUT:-packaging/screenshots}
for tool in Xvfb openbox xdotool wmctrl import faketime; do
    command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install xvfb openbox xdotool wmctrl imagemagick faketime" >&2; exit 1; }
done
[ -x "$build/app/tarvela" ] || { echo "no $build/app/tarvela: build first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
data="$work/data"
mkdir -p "$data"
cli() { "$build/app/tarvela-cli" --dir "$data" "$@" >/dev/null; }

# A small shop: its rates, header, groups, operators and articles, all in the register; then a
# price changed and an article added, as a shop's list looks before "Upisi izmjene".
cli set-tax 0 17 10 5
cli set-header "Market Kod Ane" "033 123 456" "Ana d.o.o." "Titova 12" "4200000000001"
cli set-group 1 "Pice i slatkisi" 1
cli set-group 2 "Pekara i meso" 2
cli set-group 3 "Mlijecni" 2
cli set-operator 1 "Ana" 1111
cli set-operator 2 "Marko" 2222
code=0
while IFS=';' read -r name bar group rate price; do
    code=$((code + 1))
    cli set-article "$code" "$name" "$bar" "$group" "$rate" "$price"
done <<'EOF'
Kafa Grand 200g;3870001000011;1;1;5.40
Čokolada mliječna;3870001000028;1;1;2.35
Ćevapi 10 kom;3870001000035;2;2;7.90
Đuveč;3870001000042;2;2;3.15
Džem od šljiva;3870001000059;1;1;4.20
Šećer 1kg;3870001000066;1;1;1.95
Žito pahuljice;3870001000073;1;1;3.60
Mlijeko 2.8% 1l;3870001000080;3;2;1.45
Jogurt 1l;3870001000097;3;2;1.80
Hljeb bijeli;3870001000103;2;2;1.10
Sok od jabuke;3870001000110;1;1;2.60
Voda 1.5l;3870001000127;1;1;0.95
Banane kg;3870001000134;1;1;2.20
Sir gauda kg;3870001000141;3;2;14.90
Pavlaka 200g;3870001000158;3;2;1.35
EOF
for command in write-all write-operators write-groups write-tax write-header; do cli --simulate "$command"; done
cli set-article 3 "Ćevapi 10 kom" 3870001000035 2 2 8.20
cli set-article 16 "Burek sa sirom" 3870001000165 2 2 3.50
# The shop's other two registers beside the one of the settings.
cli --port COM2 add-register "Kasa pekara"
cli --device markon --port COM3 add-register "Markon kafic"

display=:$((90 + RANDOM % 100))
export DISPLAY=$display
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
openbox >/dev/null 2>&1 &
pids+=($!)
# The window's own desktop settings in the work folder: the user's stay untouched. AT: the clock
# starts there (faketime), the machine's monotonic clock left alone.
window=
start_window() {
    if [ -n "${1:-}" ]; then
        FAKETIME_DONT_FAKE_MONOTONIC=1 XDG_CONFIG_HOME="$work/config" faketime -f "@$1" \
            "$build/app/tarvela" --dir "$data" --simulate >/dev/null 2>&1 &
    else
        XDG_CONFIG_HOME="$work/config" "$build/app/tarvela" --dir "$data" --simulate >/dev/null 2>&1 &
    fi
    window=$!
    pids+=("$window")
    xdotool search --sync --name "Tarvela" >/dev/null
    sleep 1
    # The window manager may not manage the window yet: a few tries.
    for _ in 1 2 3 4 5; do wmctrl -r "Tarvela" -b add,maximized_vert,maximized_horz && break; sleep 1; done
    sleep 1
}
# A desktop logout's SIGTERM closes it as its close button does.
stop_window() { kill -TERM "$window"; wait "$window" 2>/dev/null || true; sleep 1; }
start_window
mkdir -p "$out"
shot() { sleep 1; import -window root "$out/$1.png"; }

# With the keyboard: find an article (Ctrl+F, its name, Enter: the grid has it), Tab on to
# "Povezi se" and connect to the simulated register, back to the article; then edit it (F6).
xdotool key ctrl+f
xdotool type --delay 40 "cevapi"
xdotool key Return
for _ in 1 2 3 4 5 6 7 8; do xdotool key Tab; done
xdotool key space
sleep 2
xdotool key ctrl+f Return
shot articles
xdotool key F6
shot article-dialog
xdotool key Escape
# The list against the register: "Citanje iz kase" (Shift+Tab back from the name search over
# the search by code and the nine buttons), its last item "Uporedi sa kasom", the range as it
# stands (Enter through its fields to OK): the changed price and the new article, each in a row.
xdotool key ctrl+f
for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool key shift+Tab; done
xdotool key space
sleep 1
xdotool key Up Return
sleep 1
for _ in 1 2 3; do xdotool key Return; sleep 0.3; done
sleep 2
shot compare
xdotool key Escape
# The pages by Ctrl+PgDown from the articles (Ctrl+F): "Poreske stope", a rate typed in its
# first box and saved with Enter from the last one.
page() { xdotool key ctrl+f; for _ in $(seq "$1"); do xdotool key ctrl+Next; done; sleep 0.5; }
page 1
xdotool key ctrl+a
xdotool type --delay 40 "18"
for _ in 1 2 3 4; do xdotool key Return; done
shot tax  # looked at, not published
# "Kase": the shop's three registers; "Kopije": a backup made ("Napravi kopiju") and restored
# ("Vrati", the question answered yes).
page 8
shot registers
page 11
xdotool key Tab space
sleep 2
xdotool key Tab space
sleep 1
xdotool key Return
sleep 3
shot backups
stop_window

# A weekend promotion made the evening before on "Akcije i cijene" ("Nova akcija"): group 1 at
# -10 %, rounded to .99, every new price in the preview.
start_window "2030-01-10 20:00:00"
page 9
xdotool key Tab space
sleep 1
xdotool type --delay 30 "Vikend akcija"
xdotool key Tab; xdotool type --delay 30 "2030-01-11 18:00"
xdotool key Tab; xdotool type --delay 30 "2030-01-13 22:00"
xdotool key Tab Tab; xdotool type --delay 30 -- "-10"
xdotool key Tab Down Tab Down Down Down
shot event-preview
xdotool key Return
shot event-made
stop_window
# At its start (the window started then): the list and every register get its prices.
start_window "2030-01-11 18:00:30"
sleep 8
xdotool key ctrl+f
shot event-started
page 9
shot event-live
stop_window
# After its end: the regular prices again.
start_window "2030-01-13 22:00:30"
sleep 8
xdotool key ctrl+f
shot event-ended
page 9
shot event-over
stop_window

# Shelf labels: every shelf has its label, then three prices change (the command line, as the
# shop's other programs would); "Etikete" shows those three, the print preview, a PDF saved and
# said to have come out: the queue is empty.
cli labels "$work/start.pdf" --all --mark-printed
while IFS=';' read -r code name bar group rate price; do
    cli set-article "$code" "$name" "$bar" "$group" "$rate" "$price"
done <<'EOF'
1;Kafa Grand 200g;3870001000011;1;1;5.60
8;Mlijeko 2.8% 1l;3870001000080;3;2;1.55
13;Banane kg;3870001000134;1;1;2.10
EOF
start_window
page 10
shot labels-queue
xdotool key Tab Tab space
sleep 3
shot labels-preview
xdotool key Escape
sleep 1
xdotool key Tab space
sleep 2
xdotool type --delay 30 "$work/etikete.pdf"
xdotool key Return
sleep 2
xdotool key Return
sleep 1
shot labels-done
[ -f "$work/etikete.pdf" ] && pdftoppm -r 100 -png -f 1 -l 1 "$work/etikete.pdf" "$out/labels-pdf"
[ -n "${KEEP:-}" ] || rm -f "$out/tax.png" "$out"/event-*.png "$out"/labels-*.png
echo "written: $(ls "$out"/*.png | tr '\n' ' ')"
