#!/usr/bin/env bash
# Usage: InstallLayoutTest.sh BUILD_DIR SCRATCH_PREFIX
# Installs BUILD_DIR into SCRATCH_PREFIX and checks that exactly the program, its desktop entry, its icon and the
# sync server's schema script are installed, and that the desktop entry claims the program's address and names
# the installed icon and program.
set -euo pipefail
build=$1
prefix=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

expected=$(sort <<'LIST'
bin/tavrelin
share/applications/tavrelin.desktop
share/icons/hicolor/scalable/apps/tavrelin.svg
share/tavrelin/cloud-database.sql
LIST
)
actual=$(cd "$prefix" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort)
if [ "$actual" != "$expected" ]; then
  fail "installed files differ from the expected list:"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi

[ -x "$prefix/bin/tavrelin" ] || fail "bin/tavrelin is not executable"
if command -v readelf >/dev/null && readelf -d "$prefix/bin/tavrelin" | grep -qE 'R(UN)?PATH'; then
  fail "the installed program keeps a library search path: $(readelf -d "$prefix/bin/tavrelin" | grep -E 'R(UN)?PATH')"
fi

entry="$prefix/share/applications/tavrelin.desktop"
if [ -f "$entry" ]; then
  # Keys of the main group only: desktop actions have Exec lines of their own.
  key() { sed -n '/^\[Desktop Entry\]/,/^\[/p' "$entry" | sed -n "s/^$1=//p"; }
  [ "$(key Type)" = Application ] || fail "the desktop entry is not an application: Type=$(key Type)"
  case ";$(key MimeType);" in
    *";x-scheme-handler/tavrelin;"*) ;;
    *) fail "the desktop entry does not claim x-scheme-handler/tavrelin: MimeType=$(key MimeType)" ;;
  esac
  # The address reaches the program only when Exec passes it on and names the installed program.
  read -r program arguments <<<"$(key Exec)"
  [ "$program" = tavrelin ] || fail "Exec starts '$program', not the installed tavrelin"
  case " $arguments " in
    *" %u "* | *" %U "*) ;;
    *) fail "Exec passes no address: Exec=$(key Exec)" ;;
  esac
  icon=$(key Icon)
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon names no installed icon"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" >&2 || fail "desktop-file-validate rejects the desktop entry"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed layout as expected"
