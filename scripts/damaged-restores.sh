#!/usr/bin/env bash
# Restores COUNT (default 200) damaged copies of one backup (cut at random lengths, or one byte
# flipped at a random place; the same copies on every run) and checks each: it either restored
# every row of every table, or it exited 1 and left the database exactly as it was.
# Usage: scripts/damaged-restores.sh [COUNT]   (after a build: build/app/tarvela-cli, or TARVELA_CLI)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-200}
cli=${TARVELA_CLI:-$PWD/build/app/tarvela-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FIREBIRD_LOCK=$work/lock
mkdir -p "$FIREBIRD_LOCK"
shop=$work/shop
"$cli" --dir "$shop" set-operator 1 Ana 12 >/dev/null
"$cli" --dir "$shop" set-operator 2 Bo 13 >/dev/null
"$cli" --dir "$shop" set-group 1 Pice 1 >/dev/null
cat >"$work/rows.sql" <<'SQL'
set term ^;
execute block as declare i int = 1; begin while (i <= 300) do begin
insert into f_roba (f_id_kase, f_sifra_robe, f_naziv_robe, f_bar_code, f_cijena_robe, stat)
values (1, :i, 'Artikl ' || :i, '3870000' || :i, 1.5 * :i, 'NOV'); i = i + 1; end end^
commit^
SQL
isql-fb -q "$shop/tarvela.gdb" -u ravlen -p x -i "$work/rows.sql"
"$cli" --dir "$shop" backup "$work/good.fbk" >/dev/null
tables="f_roba f_operateri f_grupe_roba stope poreskestope f_objekat f_por_stope"
snapshot() { for t in $tables; do "$cli" --dir "$shop" dump "$t"; done; }
# Rows per table, counted by the engine's own console (a damaged byte inside a name can put a
# line break into a dump, so dump lines are no count).
counts() {
  for t in $tables; do echo "select count(*) from $t;"; done >"$work/count.sql"
  isql-fb -q "$shop/tarvela.gdb" -u ravlen -p x -i "$work/count.sql" | grep -E '^ *[0-9]+ *$' | tr -d ' ' | tr '\n' ' '
}
full=$(counts)
echo "rows per table: $full"
"$cli" --dir "$shop" set-operator 3 Ceca 14 >/dev/null   # the database now differs from the backup
snapshot >"$work/before.txt"
cp "$shop/tarvela.gdb" "$work/before.gdb"
restored=0 refused=0 bad=0
# KEEP=FOLDER keeps each copy that went wrong there, with the backup it was made from.
keep() { if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP"; cp "$work/good.fbk" "$KEEP/good.fbk"; cp "$work/damaged.fbk" "$KEEP/copy-$i.fbk"; fi; }
for i in $(seq 1 "$count"); do
  python3 - "$work/good.fbk" "$work/damaged.fbk" "$i" <<'PY'
import random, sys
src, dst, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
b = bytearray(open(src, 'rb').read())
r = random.Random(seed)
if seed % 2:
    b = b[:r.randrange(1, len(b))]
else:
    at = r.randrange(len(b)); b[at] ^= 1 << r.randrange(8)
open(dst, 'wb').write(b)
PY
  cp "$work/before.gdb" "$shop/tarvela.gdb"
  set +e
  "$cli" --dir "$shop" --yes restore "$work/damaged.fbk" >/dev/null 2>"$work/err.txt"
  rc=$?
  set -e
  if [ "$rc" -eq 0 ]; then
    if [ "$(counts)" = "$full" ]; then restored=$((restored + 1)); else bad=$((bad + 1)); echo "copy $i: exit 0 with other rows: $(counts)"; keep; fi
  elif [ "$rc" -eq 1 ] && snapshot | cmp -s - "$work/before.txt"; then
    refused=$((refused + 1))
  else
    bad=$((bad + 1)); echo "copy $i: exit $rc and the database changed"; keep
  fi
done
echo "damaged copies: $count; restored whole: $restored; refused, nothing changed: $refused; wrong: $bad"
[ "$bad" -eq 0 ]
