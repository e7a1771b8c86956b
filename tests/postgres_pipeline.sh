#!/usr/bin/env bash
# From a PostgreSQL table to zeb group and back, as the README shows it:
#   COPY (SELECT ...) TO STDOUT WITH CSV HEADER | zeb group | COPY ... FROM STDIN
# Starts a server of its own in a temporary directory (listening on a Unix
# socket there only, no TCP port), as an unprivileged user when run as root
# (initdb refuses root), and always stops it.
#   postgres_pipeline.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1
source=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "postgres_pipeline: PostgreSQL's server programs are not installed (scripts/setup installs them)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zeb-pg-XXXXXX")
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  as_server=(runuser -u postgres --)
  chown postgres "$work"
  # A TMPDIR the server's user cannot reach (under /root, say): /tmp instead.
  if ! "${as_server[@]}" test -w "$work"; then
    rmdir "$work"
    work=$(mktemp -d /tmp/zeb-pg-XXXXXX)
    chown postgres "$work"
  fi
fi
chmod 700 "$work"
data="$work/data"

stop() {
  if [ -f "$data/postmaster.pid" ]; then
    "${as_server[@]}" "$bin/pg_ctl" -D "$data" -m immediate -t 30 -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap stop EXIT

"${as_server[@]}" "$bin/initdb" -D "$data" -U zeb -A trust --no-sync >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log" >&2; exit 1; }
# -w waits until the server accepts connections, at most -t seconds.
"${as_server[@]}" "$bin/pg_ctl" -D "$data" -l "$work/server.log" -w -t 60 \
  -o "-c listen_addresses='' -k $work -c fsync=off" start >/dev/null ||
  { cat "$work/server.log" >&2; exit 1; }

psql() { command psql -h "$work" -U zeb -d postgres -v ON_ERROR_STOP=1 -q -X "$@"; }

# The activity as a database holds it: its own column names, codes in
# lower case and padded as fixed-width columns give them, one row per
# episode; 300 episodes of the sample spells.
head -n 301 "$source/data/sample/spells.csv" | cut -d, -f1-13,22-24 >"$work/episodes.csv"
psql <<'SQL'
CREATE TABLE episodes (
  spell_id text, episode_id text, provider text, age text, sex text, classpat text,
  admimeth text, mainspef text, tretspef text, diag_1 char(6), diag_2 char(6), diag_3 char(6),
  diag_4 char(6), proc_1 text, proc_2 text, proc_3 text);
SQL
psql -c "\\copy episodes FROM '$work/episodes.csv' WITH CSV HEADER"
psql -c "UPDATE episodes SET diag_1 = lower(diag_1)"

# Out, grouped, and back in.
query="SELECT spell_id AS \"SpellId\", episode_id AS \"Id\", provider AS \"PROCODET\", age AS \"Age\",
  sex AS \"SEX\", classpat AS \"CLASSPAT\", admimeth AS \"ADMIMETH\", mainspef AS \"MAINSPEF\",
  tretspef AS \"TRETSPEF\", diag_1 AS \"Diagnosis_1\", diag_2 AS \"Diagnosis_2\", diag_3 AS \"Diagnosis_3\",
  diag_4 AS \"Diagnosis_4\", proc_1 AS \"Procedure_1\", proc_2 AS \"Procedure_2\", proc_3 AS \"Procedure_3\"
  FROM episodes ORDER BY spell_id, episode_id"
psql -c "CREATE TABLE grouped (\"SpellId\" text, \"Id\" text, \"Spell.Success\" text, \"Spell.DominantNpoc\" text,
  \"Spell.DominantServiceLine\" text, \"Success\" text, \"DominantNpoc\" text, \"DominantServiceLine\" text,
  \"ServiceLine\" text, \"Errors\" text)"
zeb() { env -u ZEB_TABLE_KEY -u ZEB_TABLE_KEY_FILE "$build/zeb" "$@"; }
psql -c "COPY ($query) TO STDOUT WITH CSV HEADER" |
  zeb group -q --summary "$work/summary.json" |
  psql -c "COPY grouped FROM STDIN WITH CSV HEADER"

# Every episode came back once, as zeb groups the same export from a file,
# and the codes were sent upper-cased and trimmed.
count=$(psql -A -t -c "SELECT count(*) FROM grouped")
expected=$(($(wc -l <"$work/episodes.csv") - 1))
[ "$count" -eq "$expected" ] || { echo "postgres_pipeline: $count rows came back for $expected episodes" >&2; exit 1; }
psql -c "COPY ($query) TO STDOUT WITH CSV HEADER" >"$work/export.csv"
zeb group -q "$work/export.csv" -o "$work/direct.csv"
tail -n +2 "$work/direct.csv" | sort >"$work/direct.sorted"
psql -c "COPY grouped TO STDOUT WITH CSV" | sort >"$work/back.sorted"
if ! cmp -s "$work/direct.sorted" "$work/back.sorted"; then
  echo "postgres_pipeline: the rows that came back differ from zeb group on the same export as a file:" >&2
  diff "$work/direct.sorted" "$work/back.sorted" | head -n 20 >&2
  exit 1
fi
# Unquoted aliases, which PostgreSQL folds to lower case (spellid,
# diagnosis_1): read as the fields they name, each reading said once, and
# grouped exactly as the quoted ones.
unquoted=$(printf '%s' "$query" | tr -d '"')
psql -c "COPY ($unquoted) TO STDOUT WITH CSV HEADER" |
  zeb group -q -o "$work/unquoted.csv" 2>"$work/unquoted.err" ||
  { echo "postgres_pipeline: the unquoted aliases failed:" >&2; cat "$work/unquoted.err" >&2; exit 1; }
grep -q '^zeb group: standard input: reading spellid as SpellId, id as Id, procodet as PROCODET, age as Age,' \
  "$work/unquoted.err" ||
  { echo "postgres_pipeline: the unquoted aliases were not named as read:" >&2; cat "$work/unquoted.err" >&2; exit 1; }
if ! cmp -s "$work/direct.csv" "$work/unquoted.csv"; then
  echo "postgres_pipeline: unquoted aliases grouped otherwise than quoted ones:" >&2
  diff "$work/direct.csv" "$work/unquoted.csv" | head -n 20 >&2
  exit 1
fi
grouped=$(psql -A -t -c "SELECT count(*) FROM grouped WHERE \"Success\" = 'true'")
[ "$grouped" -gt 0 ] || { echo "postgres_pipeline: no episode was grouped" >&2; exit 1; }
grep -q '"ValuesUppercased": [1-9]' "$work/summary.json" ||
  { echo "postgres_pipeline: the lower-case codes were not upper-cased" >&2; cat "$work/summary.json" >&2; exit 1; }
grep -q '"ValuesTrimmed": [1-9]' "$work/summary.json" ||
  { echo "postgres_pipeline: the padded codes were not trimmed" >&2; exit 1; }
echo "postgres_pipeline: $count episodes out of PostgreSQL, grouped ($grouped with Success true) and back"
