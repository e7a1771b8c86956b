#!/usr/bin/env bash
# zeb diff on two large outputs (BENCHMARKS.md, "zeb diff on two years'
# outputs"): SPELLS synthetic APC spells (5,000,000 give about 12 million
# rows) grouped with the sample tables ("last year") and with a copy that
# moves two programmes of care and two output codes ("this year"), then
# compared in the same order (streamed) and with NEW's rows shuffled
# (joined), each timed with /usr/bin/time. The outputs are kept in WORK_DIR
# and made again only when missing.
#   bench/diff_bench.sh BUILD_DIR [SPELLS] [WORK_DIR]
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: bench/diff_bench.sh BUILD_DIR [SPELLS] [WORK_DIR]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
spells=${2:-5000000}
work=${3:-$build/diff-bench-data}
sample=$root/data/sample
export ZEB_TABLE_KEY_FILE=$sample/sample.key
unset ZEB_TABLE_KEY
zeb=$build/zeb

mkdir -p "$work"
cd "$work"
if [ ! -f new-shuffled.csv ] || [ ! -f .spells ] || [ "$(cat .spells)" != "$spells" ]; then
  rm -rf plain-new tables-new
  mkdir -p plain-new tables-new
  for table in ValidationLists Lists RuleDefs TriggerAndRulesToHrg ServiceLineToNPoC \
      ServiceLineToOutputCode; do
    cp "$sample/$table.csv" plain-new/
  done
  sed -i 's/^CV02,A01/CV02,A02/; s/^RS01,A03/RS01,A01/' plain-new/ServiceLineToNPoC.csv
  sed -i 's/^MH02,OC902/MH02,OC903/; s/^PD03,OC805/PD03,OC806/' plain-new/ServiceLineToOutputCode.csv
  "$zeb" tables encrypt --key-file "$ZEB_TABLE_KEY_FILE" plain-new/ tables-new/
  "$build/zeb-workload" spells --tables "$sample" --count "$spells" --seed 2425 --format csv \
    --mode APC -o extract.csv
  "$zeb" group extract.csv -o old.csv -q
  "$zeb" group extract.csv -o new.csv -q --tables tables-new
  (head -n 1 new.csv && tail -n +2 new.csv | shuf --random-source=<(yes)) > new-shuffled.csv
  echo "$spells" > .spells
fi
echo "$(($(wc -l < old.csv) - 1)) records in each output, $(du -h old.csv | cut -f1) each"
for new in new.csv new-shuffled.csv; do
  /usr/bin/time -q -f "zeb diff old.csv $new: %e s, %M KiB peak" \
    "$zeb" diff old.csv "$new" -o moved.csv --json diff.json -q || [ $? = 1 ]
done
