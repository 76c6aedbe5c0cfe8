#!/usr/bin/env bash
# Installs the build into a scratch root and builds the .deb, then lets the
# desktop's and Debian's own validators judge them: what they accept is what
# menus, software centres, man and dpkg will accept on an operator's machine.
#
#   check_installed_files.sh BUILD_DIR VERSION ACCEPTED_LINTIAN_TAGS MODULE PROGRAM...
#
# MODULE is the download module's path below the prefix; PROGRAM... are the
# executables this build must install. Every check runs
# even after one failed, so a single run lists every problem.
set -uo pipefail

build_dir=$1
version=$2
accepted_tags_file=$3
module=usr/$4
shift 4
programs=("$@")

app_id=com.quendal.velun.gui
package=velun-manager

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
step() { echo "== $*"; }

# Runs a validator; a non-zero exit or any warning it prints is a failure.
validate() {
  local what=$1
  shift
  local output
  output=$("$@" 2>&1)
  local status=$?
  [ -n "$output" ] && printf '%s\n' "$output"
  if [ $status -ne 0 ]; then
    fail "$what (exit status $status)"
  elif grep -qi 'warning' <<<"$output"; then
    fail "$what printed warnings"
  fi
}

step "cmake --install into a scratch root"
if ! DESTDIR=$root cmake --install "$build_dir" --prefix /usr >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  fail "cmake --install"
  exit 1
fi

step "installed files"
# The menu entry, icons and software-centre record come with the window only.
with_window=false
[[ " ${programs[*]} " == *" velun-manager "* ]] && with_window=true
expected=(
  "usr/share/doc/$package/copyright"
  "usr/share/doc/$package/changelog.Debian.gz"
)
for program in "${programs[@]}"; do
  expected+=("usr/bin/$program" "usr/share/man/man1/$program.1.gz")
done
if $with_window; then
  expected+=("usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml")
  for size in 16 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
  done
elif [ -e "$root/usr/share/applications/$app_id.desktop" ]; then
  fail "a build without the window installs its menu entry"
fi
# The privileged helpers (the hosts helper, the Docker installer), each with
# the polkit action that names it.
helpers=(
  "usr/libexec/$package/velun-hosts-helper usr/share/polkit-1/actions/com.quendal.velun.manage-hosts.policy"
  "usr/libexec/$package/velun-docker-installer usr/share/polkit-1/actions/com.quendal.velun.install-docker.policy"
)
for pair in "${helpers[@]}"; do
  read -r helper policy <<<"$pair"
  expected+=("$helper" "$policy")
done
# The download module, which the programs find from their own folder.
expected+=("$module")
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "$file is not installed"
done
for pair in "${helpers[@]}"; do
  read -r helper policy <<<"$pair"
  [ -x "$root/$helper" ] || fail "$helper is not executable"
  if [ -f "$root/$policy" ]; then
    # pkexec picks the action by this path, so it must be the helper's installed one.
    grep -qF "<annotate key=\"org.freedesktop.policykit.exec.path\">/$helper</annotate>" "$root/$policy" ||
      fail "$policy does not name /$helper: $(grep exec.path "$root/$policy")"
    grep -q '@[A-Z_]*@' "$root/$policy" && fail "$policy has an unfilled placeholder"
    validate "xmllint $policy" xmllint --noout "$root/$policy"
  fi
done
for program in "${programs[@]}"; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
done
if [ -f "$root/$module" ]; then
  file -b "$root/$module" | grep -q 'shared object' || fail "$module is not a shared object"
  [ -x "$root/$module" ] && fail "$module is executable"
fi
# libcurl and OpenSSL (and what they load) come with the module, on first use,
# so that the window does not load them while it starts.
for program in "${programs[@]}"; do
  [ -f "$root/usr/bin/$program" ] || continue
  linked=$(readelf -d "$root/usr/bin/$program" | grep NEEDED | grep -Eo 'lib(curl|ssl|crypto)[^]]*')
  [ -z "$linked" ] || fail "usr/bin/$program links $linked itself instead of through the download module"
done
# An icon filed under the wrong size is scaled twice or not found at all.
for icon in "$root"/usr/share/icons/hicolor/*/apps/$app_id.png; do
  [ -f "$icon" ] || continue
  dir_size=$(basename "$(dirname "$(dirname "$icon")")")
  real_size=$(file -b "$icon" | grep -o '[0-9]* x [0-9]*' | tr -d ' ')
  [ "$dir_size" = "$real_size" ] || fail "$icon is $real_size, filed under $dir_size"
done

if $with_window; then
  step "desktop-file-validate"
  validate "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/$app_id.desktop"

  step "appstreamcli validate"
  validate "appstreamcli validate" \
    appstreamcli validate --no-net --pedantic --no-color "$root/usr/share/metainfo/$app_id.metainfo.xml"
  # The tree check also ties the record to its desktop entry and icon.
  validate "appstreamcli validate-tree" appstreamcli validate-tree --no-net --pedantic --no-color "$root"
fi

step "manual pages"
for program in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || continue
  rendered=$scratch/$program.txt
  if ! MANWIDTH=80 man --warnings -l "$page" >"$rendered" 2>"$scratch/man.err"; then
    fail "man -l $program.1.gz (exit status $?)"
  fi
  if [ -s "$scratch/man.err" ]; then
    cat "$scratch/man.err"
    fail "man -l $program.1.gz printed warnings"
  fi
  # whatis and apropos find a page only through a NAME line they can parse.
  lexgrog "$page" >/dev/null || fail "$program.1.gz has no NAME line that lexgrog can read"
  grep -q "$version" "$rendered" || fail "$program.1.gz does not name version $version"
  grep -q '@[A-Z_]*@' "$rendered" && fail "$program.1.gz has an unfilled placeholder"
done

step "--version and --help without a display"
for program in "${programs[@]}"; do
  binary=$root/usr/bin/$program
  [ -x "$binary" ] || continue
  for option in --version --help; do
    out=$scratch/$program$option.out
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
      timeout 30 "$binary" "$option" >"$out" 2>"$scratch/err" </dev/null
    status=$?
    if [ $status -ne 0 ]; then
      cat "$out" "$scratch/err"
      fail "$program $option exited with $status without a display"
      continue
    fi
    case $option in
      --version) grep -q "$version" "$out" || fail "$program --version does not print $version" ;;
      --help) grep -q -- '--version' "$out" || fail "$program --help does not mention --version" ;;
    esac
  done
  # The manual page is written by hand; an option the program grows must
  # reach it too.
  rendered=$scratch/$program.txt
  [ -f "$rendered" ] || continue
  for option in $(grep -o -- '--[a-z][a-z-]*' "$scratch/$program--help.out" | sort -u); do
    grep -q -- "$option" "$rendered" || fail "$program.1 does not document $option, which --help lists"
  done
done

step "cpack -G DEB"
if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  fail "cpack"
  echo "$failures failure(s)"
  exit 1
fi
deb=$(ls "$scratch"/package/*.deb)
dpkg-deb --info "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || fail "package is named '$(field Package)'"
[ "$(field Section)" = admin ] || fail "section is '$(field Section)'"
field Recommends | grep -q 'docker.io' || fail "the package does not recommend docker.io"
for wanted in pkexec polkitd; do
  field Recommends | grep -qw "$wanted" || fail "the package does not recommend $wanted"
done
if [ ${#programs[@]} -gt 0 ]; then
  # Without shlibdeps the package would install on a system that lacks the
  # libraries and then fail to start.
  field Depends | grep -q 'libc6' || fail "Depends was not worked out from the linked libraries: '$(field Depends)'"
fi
if [[ " ${programs[*]} " == *" velun-manager "* ]]; then
  field Depends | grep -q 'libqt6widgets6' || fail "Depends lacks the Qt widgets library: '$(field Depends)'"
fi
# The package must hold exactly what `cmake --install` put into the root.
(cd "$root" && find . -type f | sed 's|^\./||' | sort) >"$scratch/installed.list"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort >"$scratch/packaged.list"
diff -u "$scratch/installed.list" "$scratch/packaged.list" || fail "the package and the install differ"
# cpack installs with a prefix of its own; each action must still name /usr's helper.
for pair in "${helpers[@]}"; do
  read -r helper policy <<<"$pair"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./$policy" 2>/dev/null |
    grep -qF "<annotate key=\"org.freedesktop.policykit.exec.path\">/$helper</annotate>" ||
    fail "the package's $policy does not name /$helper"
done

step "lintian"
# Tags this package cannot avoid, one a line with the reason; any other
# warning or error fails.
accepted=$(grep -v '^#' "$accepted_tags_file" | awk 'NF { print $1 }')
lintian --tag-display-limit 0 --display-info "$deb" >"$scratch/lintian.out" 2>"$scratch/lintian.err"
status=$?
cat "$scratch/lintian.out"
grep -v 'root privileges' "$scratch/lintian.err"
if [ $status -ne 0 ] && ! grep -q '^[EW]:' "$scratch/lintian.out"; then
  fail "lintian exited with $status"
fi
while read -r severity _ tag _; do
  case $severity in
    E:) fail "lintian error: $tag" ;;
    W:) grep -qxF "$tag" <<<"$accepted" || fail "lintian warning not accepted: $tag" ;;
  esac
done <"$scratch/lintian.out"

echo "$failures failure(s)"
[ $failures -eq 0 ]
