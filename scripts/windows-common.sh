# Shared by scripts/test-windows and scripts/package: the Windows cross build,
# the DLLs a Windows folder needs, and Wine prefixes with mapped drives; and
# by scripts/windows-qt and scripts/windows-libzip: Debian source packages.
# Sourced, not run.

MOLVANE_QT_MINGW=${MOLVANE_QT_MINGW:-/var/cache/molvane/qt5-mingw}
MOLVANE_LIBZIP_MINGW=${MOLVANE_LIBZIP_MINGW:-/var/cache/molvane/libzip-mingw}
MINGW_SYSROOT=/usr/x86_64-w64-mingw32
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

# fetch_debian_source WORK PACKAGE: unpacks the source of Debian's PACKAGE
# into WORK/src. The source comes from the Debian archive this machine already
# uses: a private deb-src list derived from its apt sources, with private lists
# and caches under WORK/apt, so the system's apt configuration and state stay
# as they were and a fresh machine needs nothing but that archive.
fetch_debian_source() {
  local work=$1 package=$2
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  local apt_dir="$work/apt"
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  python3 - "$apt_dir/sources.list" <<'EOF'
import glob, os, re, sys
out = []
def add(uris, suites, comps, signed):
    for uri in uris:
        if "debian" not in uri:
            continue  # only the Debian archive carries the source we want
        for suite in suites:
            opt = f" [signed-by={signed}]" if signed else ""
            out.append(f"deb-src{opt} {uri} {suite} {' '.join(comps)}")
files = []
if os.path.exists("/etc/apt/sources.list"):
    files.append("/etc/apt/sources.list")
files += sorted(glob.glob("/etc/apt/sources.list.d/*.list"))
files += sorted(glob.glob("/etc/apt/sources.list.d/*.sources"))
for f in files:
    text = open(f, encoding="utf-8").read()
    if f.endswith(".sources"):
        for stanza in re.split(r"\n\s*\n", text):
            fields = {}
            for line in stanza.splitlines():
                if line.startswith("#") or ":" not in line or line[0].isspace():
                    continue
                k, v = line.split(":", 1)
                fields[k.strip().lower()] = v.strip()
            if "deb" not in fields.get("types", "").split():
                continue
            if fields.get("enabled", "yes").lower() == "no":
                continue
            add(fields.get("uris", "").split(), fields.get("suites", "").split(),
                fields.get("components", "").split(), fields.get("signed-by", ""))
    else:
        for line in text.splitlines():
            m = re.match(r"\s*deb\s+(\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)", line)
            if not m:
                continue
            signed = ""
            for opt in (m.group(2) or "").split():
                if opt.startswith("signed-by="):
                    signed = opt.split("=", 1)[1]
            add([m.group(3)], [m.group(4)], m.group(5).split(), signed)
if not out:
    sys.exit("no Debian archive found in the apt sources")
open(sys.argv[1], "w").write("\n".join(out) + "\n")
EOF
  local -a apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::Cache::archives=$apt_dir/cache/archives"
    -o APT::Sandbox::User=root
  )
  $sudo apt-get "${apt_opts[@]}" update -qq
  rm -rf "$work/src"
  mkdir -p "$work/src"
  (cd "$work/src" && $sudo apt-get "${apt_opts[@]}" source -qq "$package" >/dev/null)
  $sudo chown -R "$(id -u):$(id -g)" "$work/src"
}

# The folders holding the C++ and thread runtime DLLs of the posix-thread
# toolchain: libstdc++-6, libgcc_s_seh-1, libwinpthread-1.
mingw_runtime_dirs() {
  dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)"
  dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)"
  echo "$MINGW_SYSROOT/lib"
}

# configure_windows BUILD_DIR [CMAKE_ARGS...]: the cross build against the Qt
# of scripts/windows-qt and the libzip of scripts/windows-libzip (the
# collection scan reads archives on Windows too). Qt's own moc, rcc and uic are
# the cross build's host tools; lrelease is the host's. libzip's folder is
# named outright, so another MOLVANE_LIBZIP_MINGW takes effect in an existing
# build folder.
configure_windows() {
  local dir=$1
  shift
  local launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_PREFIX_PATH="$MOLVANE_QT_MINGW;$MOLVANE_LIBZIP_MINGW" -DMOLVANE_ARCHIVES=ON \
    -Dlibzip_DIR="$MOLVANE_LIBZIP_MINGW/lib/cmake/libzip" \
    -DCMAKE_BUILD_TYPE=Release -DMOLVANE_WERROR=ON \
    "${launcher[@]}" "$@" >/dev/null
}

# The DLL names a Windows executable or DLL imports.
dll_imports() {
  x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'
}

# deploy_windows_runtime DEST FILE...: copies into DEST every DLL the files
# need, transitively, that comes from Qt, libzip or the mingw runtime (the system's
# own DLLs are Windows' business), plus the plugins in QT_PLUGINS (default:
# the windows platform plugin; the program sets the built-in Fusion style, so
# no style plugin is loaded).
deploy_windows_runtime() {
  local dest=$1
  shift
  local -a search=("$MOLVANE_QT_MINGW/bin" "$MOLVANE_LIBZIP_MINGW/bin")
  local d
  while read -r d; do search+=("$d"); done < <(mingw_runtime_dirs)
  local -a queue=("$@")
  local plugin
  for plugin in ${QT_PLUGINS:-platforms/qwindows.dll}; do
    mkdir -p "$dest/$(dirname "$plugin")"
    cp "$MOLVANE_QT_MINGW/plugins/$plugin" "$dest/$plugin"
    queue+=("$dest/$plugin")
  done
  local -A seen=()
  while [ ${#queue[@]} -gt 0 ]; do
    local file=${queue[0]}
    queue=("${queue[@]:1}")
    local name
    while read -r name; do
      local key=${name,,}
      [ -n "${seen[$key]:-}" ] && continue
      seen[$key]=1
      for d in "${search[@]}"; do
        if [ -f "$d/$name" ]; then
          cp "$d/$name" "$dest/$name"
          queue+=("$dest/$name")
          break
        fi
      done
    done < <(dll_imports "$file")
  done
}

# new_wine_prefix DIR: a fresh 64-bit prefix.
new_wine_prefix() {
  export WINEPREFIX=$1
  export WINEARCH=win64
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
}

# map_drive LETTER FOLDER TYPE: LETTER: is FOLDER, of TYPE floppy (removable)
# or hd (fixed). Call restart_wine when all drives are mapped: a running
# server does not see new drives.
map_drive() {
  local letter=$1 folder=$2 type=$3
  ln -sfn "$folder" "$WINEPREFIX/dosdevices/$letter:"
  wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d "$type" /f >/dev/null 2>&1
}

restart_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# start_devsim BIN MOUNTPOINT LOG OPTIONS...: mounts the emulator in the
# background (its pid in DEVSIM_PID) and waits for its files.
start_devsim() {
  local bin=$1 mnt=$2 log=$3
  shift 3
  mkdir -p "$mnt"
  "$bin" "$@" "$mnt" >"$log" 2>&1 &
  DEVSIM_PID=$!
  local _
  for _ in $(seq 100); do
    [ -e "$mnt/VARDELIN.DMP" ] && return 0
    sleep 0.1
  done
  echo "the emulator did not come up:" >&2
  cat "$log" >&2
  return 1
}

# stop_devsim PID MOUNTPOINT: unmounts, and the emulator writes --save.
stop_devsim() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  mountpoint -q "$2" 2>/dev/null && fusermount3 -u "$2" 2>/dev/null || true
}
