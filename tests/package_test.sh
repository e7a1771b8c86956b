#!/usr/bin/env bash
# The Debian packages of a build, as an IT department would install them,
# without installing anything on this machine: cpack makes them into a
# scratch folder; their contents and fields are listed and checked; dpkg -x
# unpacks them into a scratch root, where the installed zeb must group the
# sample spells byte for byte as the build tree's zeb does, also once the
# root has been moved; the maintainer scripts run against that root with
# stand-ins for adduser, chgrp and systemd's helpers, which record what they
# were asked; zeb serve starts as the unit starts it, with the token the
# scripts made; systemd-analyze verifies the unit and lintian the packages,
# each where it is installed.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1
source=$2
for tool in cpack dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "package_test: $tool is not installed (scripts/setup installs what the packages need)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zeb-package-XXXXXX")
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

checks=0
failures=0
pass() { checks=$((checks + 1)); }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL: $*" >&2; }
# expect WHAT COMMAND...: the command must succeed.
expect() {
  local what=$1
  shift
  if "$@"; then pass; else fail "$what"; fi
}
# Environments without key settings, so that the bundled tables get their sample key.
unset ZEB_TABLE_KEY ZEB_TABLE_KEY_FILE ZEB_SERVE_TOKEN

# --- the packages -----------------------------------------------------------
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
host_version=$("$build/zeb" --version | sed -n '1s/^zeb //p')
zeb_deb=$(ls "$work"/out/zeb_*.deb)
python_deb=$(ls "$work"/out/python3-zeb_*.deb 2>/dev/null || true)
debs=("$zeb_deb")
[ -n "$python_deb" ] && debs+=("$python_deb")
deb_version=$(dpkg-deb -f "$zeb_deb" Version)
echo "package_test: $(basename "$zeb_deb")${python_deb:+, $(basename "$python_deb")}"

# --- their contents and fields ---------------------------------------------
for deb in "${debs[@]}"; do
  echo "--- $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Depends Suggests
  dpkg-deb -c "$deb" | tee "$deb.list"
done
has() { grep -q " \./$2\( ->.*\)\?\$" "$1.list" || { echo "  missing: $2" >&2; return 1; }; }
contents_ok=true
for path in usr/bin/zeb usr/bin/zeb-tables usr/lib/zeb/ProcessorZEB_2425_x64.so \
            usr/share/zeb/package usr/share/zeb/sample-tables/sample.key \
            usr/share/man/man1/zeb.1.gz usr/share/man/man1/zeb-group.1.gz usr/share/man/man1/zeb-serve.1.gz \
            usr/share/man/man1/zeb-tables.1.gz usr/share/doc/zeb/copyright usr/share/doc/zeb/changelog.Debian.gz \
            usr/share/doc/zeb/examples/spells.csv lib/systemd/system/zeb-serve.service etc/default/zeb etc/zeb/; do
  has "$zeb_deb" "$path" || contents_ok=false
done
for table in ValidationLists Lists RuleDefs TriggerAndRulesToHrg ServiceLineToNPoC ServiceLineToOutputCode; do
  has "$zeb_deb" "usr/share/zeb/sample-tables/$table.csv.enc" || contents_ok=false
done
expect "the zeb package holds the programs, the plug-in, the tables, the man pages and the service" $contents_ok
expect "every file of the packages belongs to root" \
  test -z "$(cat "${debs[@]/%/.list}" | awk '$2 != "root/root"')"
expect "the package's version is zeb's, with a Debian revision ($deb_version)" \
  test "${deb_version%-*}" = "$host_version"
depends=$(dpkg-deb -f "$zeb_deb" Depends)
expect "zeb depends on the libraries it links, as dpkg-shlibdeps found them ($depends)" \
  grep -Eq '(^|, )libc6 \(>= [^)]+\).*libstdc\+\+6' <<<"$depends"
expect "zeb depends on libxlsxwriter, which writes its .xlsx output" \
  grep -Eq '(^|, )libxlsxwriter[0-9]+( |,|$)' <<<"$depends"
expect "zeb depends on adduser, which its postinst runs" grep -Eq '(^|, )adduser(,|$)' <<<"$depends"
dpkg-deb -e "$zeb_deb" "$work/control"
expect "/etc/default/zeb is a conffile" test "$(cat "$work/control/conffiles")" = "/etc/default/zeb"
if [ -n "$python_deb" ]; then
  python_ok=true
  for path in usr/lib/python3/dist-packages/zeb/__init__.py usr/lib/python3/dist-packages/zeb/__main__.py \
              usr/lib/python3/dist-packages/zeb/lib/zeb usr/lib/python3/dist-packages/zeb/lib/sample-tables \
              usr/lib/python3/dist-packages/zeb/lib/ProcessorZEB_2425_x64.so usr/share/doc/python3-zeb/copyright; do
    has "$python_deb" "$path" || python_ok=false
  done
  expect "python3-zeb holds the package where Debian's interpreter finds it" $python_ok
  python_depends=$(dpkg-deb -f "$python_deb" Depends)
  expect "python3-zeb depends on this zeb, its interpreter and pandas ($python_depends)" \
    grep -Eq "^zeb \(= $deb_version\), python3 \(>= [0-9.]+~\), python3 \(<< [0-9.]+\), .*python3-pandas.*, libc6" \
    <<<"$python_depends"
fi

# --- unpacked into a scratch root: the same results as the build tree -------
root="$work/root"
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
# group_both NAME ARGS...: the build tree's zeb and the unpacked one on the same input.
group_both() {
  local name=$1
  shift
  "$build/zeb" group -q "$@" -o "$work/$name.tree" --summary "$work/$name.tree.json"
  "$root/usr/bin/zeb" group -q "$@" -o "$work/$name.installed" --summary "$work/$name.installed.json"
  cmp -s "$work/$name.tree" "$work/$name.installed"
}
examples="$root/usr/share/doc/zeb/examples"
expect "JSON Lines: the unpacked zeb groups as the build tree's" \
  group_both jsonl "$examples/spells.jsonl" --output-format jsonl
expect "CSV: the unpacked zeb groups as the build tree's" group_both csv "$examples/spells.csv" --output-format csv
expect "NAC: the unpacked zeb groups as the build tree's" \
  group_both nac "$examples/nac.csv" --mode NAC --output-format csv
expect "the installed examples are the sample spells" cmp -s "$examples/spells.csv" "$source/data/sample/spells.csv"
expect "the summary names zeb's version and package" \
  grep -q "\"Package\": \"zeb $deb_version (Debian)\"" "$work/csv.installed.json"
expect "the build tree's summary names no package" \
  grep -q '"Package": "none (built from source)"' "$work/csv.tree.json"
"$root/usr/bin/zeb" --version >"$work/version"
expect "zeb --version names the plug-in of the root and the package" test "$(sed -n '2s/.* //p;3p' "$work/version")" = \
  "$root/usr/lib/zeb/ProcessorZEB_2425_x64.so
package zeb $deb_version (Debian)"

# The root moved elsewhere: zeb still finds what came with it.
moved="$work/moved"
mv "$root" "$moved"
root="$moved"
examples="$moved/usr/share/doc/zeb/examples"
expect "moved, zeb finds the bundled sample tables in its prefix" \
  grep -q "^tables       $moved/usr/share/zeb/sample-tables/ (the bundled sample tables), key from the sample key\$" \
  <("$moved/usr/bin/zeb" info)
expect "moved, the unpacked zeb groups as the build tree's" \
  group_both moved "$examples/nac.csv" --mode NAC --output-format csv
if [ -n "$python_deb" ]; then
  export PYTHONPATH="$moved/usr/lib/python3/dist-packages"
  expect "python3 -m zeb runs the unpacked zeb" test "$(/usr/bin/python3 -m zeb --version | sed -n 3p)" = \
    "package zeb $deb_version (Debian)"
  expect "the unpacked Python package prepares the bundled sample tables" \
    grep -q "^<zeb.Grouper: the bundled sample tables in $moved/usr/lib/python3/dist-packages/zeb/lib/sample-tables/," \
    <(cd "$work" && /usr/bin/python3 -c 'import zeb; print(zeb.Grouper())')
  unset PYTHONPATH
fi

# --- cmake --install, as make install runs it: PREFIX and DESTDIR -----------
DESTDIR="$work/destdir" cmake --install "$build" --prefix /opt/zeb >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; exit 1; }
prefix="$work/destdir/opt/zeb"
expect "make install leaves out what only the Debian package has" \
  test ! -e "$work/destdir/etc" -a ! -e "$work/destdir/lib" -a ! -e "$prefix/share/zeb/package"
"$prefix/bin/zeb" group -q --mode NAC "$source/data/sample/nac.csv" -o "$work/nac.prefix" --output-format csv
expect "installed under DESTDIR/PREFIX, zeb groups as the build tree's" cmp -s "$work/nac.prefix" "$work/nac.tree"
if [ -n "$python_deb" ]; then
  expect "python3 -m zeb runs the zeb installed under the prefix" \
    grep -q "^plug-in .* $prefix/lib/zeb/ProcessorZEB_2425_x64.so\$" \
    <(PYTHONPATH=$(echo "$prefix"/lib/python3.*/dist-packages) /usr/bin/python3 -m zeb --version)
fi

# --- the maintainer scripts, against a scratch root --------------------------
for script in postinst prerm postrm; do
  expect "$script is a shell script" sh -n "$work/control/$script"
done
expect "postinst makes the system user zeb" \
  grep -q '^ *adduser --quiet --system --group --no-create-home --home /nonexistent zeb$' "$work/control/postinst"
expect "postinst enables and starts no service" \
  test -z "$(grep -v '^ *#' "$work/control/postinst" |
             grep -E 'deb-systemd-helper enable|deb-systemd-invoke (start|restart)|systemctl (enable|start)')"
stubs="$work/stubs"
mkdir -p "$stubs"
for command in adduser chgrp deb-systemd-helper deb-systemd-invoke systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$command" "$work/calls" >"$stubs/$command"
done
# getent: the user zeb exists once adduser has been asked for it.
printf '#!/bin/sh\ngrep -q "^adduser .* zeb$" "%s" 2>/dev/null\n' "$work/calls" >"$stubs/getent"
chmod +x "$stubs"/*
sysroot="$work/sysroot"
mkdir -p "$sysroot/etc/zeb"
run_script() { PATH="$stubs:$PATH" DPKG_ROOT="$sysroot" sh -e "$work/control/$1" "${@:2}"; }
token="$sysroot/etc/zeb/serve.token"
expect "postinst configure runs" run_script postinst configure ""
expect "postinst asks adduser for the system user zeb" \
  grep -qx "adduser --quiet --system --group --no-create-home --home /nonexistent zeb" "$work/calls"
expect "postinst makes the access token, of 64 hex digits" grep -Eqx '[0-9a-f]{64}' "$token"
expect "the token is readable by its owner and the group zeb only" test "$(stat -c %a "$token")" = 640
expect "postinst gives the token to the group zeb" grep -q "^chgrp zeb $token.new\$" "$work/calls"
expect "postinst tells systemd's helper of the unit, without enabling it" \
  grep -qx "deb-systemd-helper update-state zeb-serve.service" "$work/calls"
cp "$token" "$work/token.first"
: >"$work/calls.before"
cp "$work/calls" "$work/calls.before"
expect "postinst of an upgrade runs" run_script postinst configure "$deb_version"
expect "an upgrade keeps the token" cmp -s "$token" "$work/token.first"
expect "an upgrade makes no user again" test "$(grep -c '^adduser' "$work/calls")" = 1

# --- the service: the unit's command line, with the scripts' token ----------
unit="$root/lib/systemd/system/zeb-serve.service"
for setting in User=zeb Group=zeb ProtectSystem=strict ProtectHome=yes NoNewPrivileges=yes PrivateTmp=yes \
               PrivateDevices=yes CapabilityBoundingSet= EnvironmentFile=-/etc/default/zeb; do
  expect "the unit sets $setting" grep -qx "$setting" "$unit"
done
expect "the service listens on the loopback address unless told otherwise" \
  grep -qx "ZEB_LISTEN=127.0.0.1" "$root/etc/default/zeb"
expect "the tables directory is a setting of /etc/default/zeb" \
  grep -qx "ZEB_TABLES=/usr/share/zeb/sample-tables" "$root/etc/default/zeb"
# ExecStart as systemd expands it with /etc/default/zeb (a free port here), the
# paths then taken into the scratch roots.
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
# shellcheck disable=SC1091
set -a && . "$root/etc/default/zeb" && set +a
ZEB_PORT=0
eval "set -- $exec_start"
args=()
for arg in "$@"; do
  case "$arg" in
    /etc/zeb/*) args+=("$sysroot$arg") ;;
    /usr/*) args+=("$root$arg") ;;
    *) args+=("$arg") ;;
  esac
done
"${args[@]}" >"$work/serve.out" 2>"$work/serve.err" &
server=$!
for _ in $(seq 100); do
  grep -q "workbench is at" "$work/serve.out" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
url=$(sed -n 's|.*the workbench is at \(http://127\.0\.0\.1:[0-9]*/\)#token=TOKEN.*|\1|p' "$work/serve.out")
expect "zeb serve starts as the unit starts it, on 127.0.0.1, wanting the token ($(cat "$work/serve.out" "$work/serve.err"))" \
  test -n "$url"
if [ -n "$url" ]; then
  answer() {
    /usr/bin/python3 - "$url" "$1" <<'PY'
import sys, urllib.request, urllib.error
request = urllib.request.Request(sys.argv[1] + "api/info")
if sys.argv[2]:
    request.add_header("Authorization", "Bearer " + sys.argv[2])
try:
    with urllib.request.urlopen(request, timeout=10) as response:
        print(response.status, response.read().decode())
except urllib.error.HTTPError as e:
    print(e.code)
PY
  }
  expect "the service answers a call with the token" grep -q '^200 .*ZEB_2425' <(answer "$(cat "$token")")
  expect "the service refuses a call without the token" grep -qx 401 <(answer "")
fi
kill "$server" && wait "$server" || true
server=""

# --- removing and purging -----------------------------------------------------
: >"$work/calls"
expect "prerm remove runs" run_script prerm remove
expect "postrm remove runs" run_script postrm remove
expect "postrm remove masks the unit with systemd's helper" \
  grep -qx "deb-systemd-helper mask zeb-serve.service" "$work/calls"
expect "a removal keeps the token" test -e "$token"
expect "postrm purge runs" run_script postrm purge
expect "a purge removes the token and its folder" test ! -e "$sysroot/etc/zeb"
expect "a purge has systemd's helper forget the unit" grep -qx "deb-systemd-helper purge zeb-serve.service" "$work/calls"

# --- systemd-analyze and lintian, where installed ----------------------------
if command -v systemd-analyze >/dev/null; then
  # The unit as installed, its program taken from the scratch root.
  sed "s|^ExecStart=/usr/bin/zeb |ExecStart=$root/usr/bin/zeb |" "$unit" >"$work/zeb-serve.service"
  systemd-analyze verify --man=no "$work/zeb-serve.service" >"$work/verify.log" 2>&1 || true
  expect "systemd-analyze verify finds nothing in the unit: $(cat "$work/verify.log")" test ! -s "$work/verify.log"
else
  echo "package_test: systemd-analyze is not installed: the unit is not verified"
fi
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || true
  grep -v "^running with root privileges" "$work/lintian.log" || true
  expect "lintian finds no error" test -z "$(grep '^E: ' "$work/lintian.log")"
else
  echo "package_test: lintian is not installed (scripts/setup installs it): the packages are not checked"
fi

echo "package_test: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
