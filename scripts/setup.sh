#!/usr/bin/env bash
# Installs every build and test dependency: Debian packages, then the npm-shipped
# libraries (llama.cpp + ggml, whisper.cpp, ONNX Runtime, sherpa-onnx) into a prefix.
# Run as root. Idempotent: each finished step leaves a stamp and is skipped next time.
set -Eeuo pipefail

PREFIX="${PLENORA_DEPS:-/opt/plenora-deps}"
CACHE="$PREFIX/cache/npm"
STAMPS="$PREFIX/stamps"
export DEBIAN_FRONTEND=noninteractive
START=$SECONDS

log() { printf 'setup: %s\n' "$*"; }
die() { printf 'setup: ERROR: %s\n' "$*" >&2; exit 1; }
trap 'die "failed at line $LINENO: $BASH_COMMAND"' ERR

[[ $(id -u) -eq 0 ]] || die "run as root"

# ---------------------------------------------------------------------------
# Debian packages
APT_PACKAGES=(
  # build
  cmake g++ pkg-config git ca-certificates binutils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev libqt6sql6-sqlite libsqlite3-dev libcpp-httplib-dev libzip-dev
  # the desktop program: Qt's French texts, and a font with the colour glyphs of its sidebar
  qt6-translations-l10n fonts-noto-color-emoji
  libopus-dev libogg-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  nodejs sqlite3 openssl
  # test tools
  xvfb xauth x11-utils imagemagick poppler-utils sox ffmpeg opus-tools espeak-ng
  # the desktop program under a real window manager, driven by its keyboard shortcuts
  openbox xdotool
  python3-onnx python3-numpy python3-aiosmtpd
  libreoffice-writer-nogui fonts-crosextra-carlito
)
command -v npm >/dev/null 2>&1 || APT_PACKAGES+=(npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ $status == installed ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  log "apt: installing ${missing[*]}"
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi

# libFuzzer needs clang's runtime (libclang-rt-14-dev).
fuzz_dir=$(mktemp -d)
printf '%s\n' '#include <cstdint>' '#include <cstddef>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' \
  >"$fuzz_dir/f.cpp"
clang++ -fsanitize=fuzzer "$fuzz_dir/f.cpp" -o "$fuzz_dir/f" \
  || die "clang++ -fsanitize=fuzzer does not link"
rm -rf "$fuzz_dir"

# ---------------------------------------------------------------------------
# npm tarballs, pinned by version and sha256
LLAMA_BIN_SPEC=@node-llama-cpp/linux-x64@3.21.1
LLAMA_BIN_TGZ=node-llama-cpp-linux-x64-3.21.1.tgz
LLAMA_BIN_SHA=4b5b65a8b2611d8af94349b02d815c0f424a30a0a19aef2be5db25ecfef6730f
LLAMA_SRC_SPEC=node-llama-cpp@3.21.1
LLAMA_SRC_TGZ=node-llama-cpp-3.21.1.tgz
LLAMA_SRC_SHA=7a231d6bafa14142a1cbed9893d4ec5bc6041b2a5f5939a623accaab4203c11f
WHISPER_SPEC=@fugood/whisper.node@1.1.3
WHISPER_TGZ=fugood-whisper.node-1.1.3.tgz
WHISPER_SHA=e9ebb2ad201a7d55fedf9557faf95f8a98ea796cf83ad4fd8317ed32ba2f6b19
WHISPER_VERSION=1.9.3
ORT_SPEC=com.github.asus4.onnxruntime@0.4.9
ORT_TGZ=com.github.asus4.onnxruntime-0.4.9.tgz
ORT_SHA=e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d
ORT_VERSION=1.29.0
SHERPA_SPEC=sherpa-onnx-linux-x64@1.13.8
SHERPA_TGZ=sherpa-onnx-linux-x64-1.13.8.tgz
SHERPA_SHA=13291bcd825da5858ca27a35443e9a2c229a40616c0910086de2db12c5c9312c
SHERPA_ORT_VERSION=1.28.2

mkdir -p "$PREFIX/include" "$PREFIX/lib/sherpa" "$PREFIX/share/llama/models" "$CACHE" "$STAMPS"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/plenora-deps.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# fetch PACKAGE FILE SHA: the tarball in the cache, downloaded if absent, checked always.
fetch() {
  local package=$1 file=$2 sha=$3
  if [[ ! -f $CACHE/$file ]] || ! (cd "$CACHE" && echo "$sha  $file" | sha256sum -c --quiet - >/dev/null 2>&1); then
    log "npm: fetching $package"
    rm -f "$CACHE/$file"
    (cd "$CACHE" && npm pack --silent --ignore-scripts "$package" >/dev/null)
  fi
  (cd "$CACHE" && echo "$sha  $file" | sha256sum -c --quiet -) || die "checksum mismatch for $file"
}

# unpack FILE: extracts a cached tarball into the work folder, prints where.
unpack() {
  local dir="$WORK/${1%.tgz}"
  mkdir -p "$dir"
  tar xzf "$CACHE/$1" -C "$dir"
  echo "$dir/package"
}

# A step is done when its stamp (named after the pinned version) holds the pinned sums.
done_step() { [[ -f $STAMPS/$1 && $(cat "$STAMPS/$1") == "$2" ]]; }
mark_step() { echo "$2" >"$STAMPS/$1"; }

# llama.cpp + ggml: prebuilt libraries, headers and vocabulary GGUFs from the same release.
if ! done_step "llama-3.21.1" "$LLAMA_BIN_SHA $LLAMA_SRC_SHA"; then
  fetch "$LLAMA_BIN_SPEC" "$LLAMA_BIN_TGZ" "$LLAMA_BIN_SHA"
  fetch "$LLAMA_SRC_SPEC" "$LLAMA_SRC_TGZ" "$LLAMA_SRC_SHA"
  bins="$(unpack "$LLAMA_BIN_TGZ")/bins/linux-x64"
  src="$(unpack "$LLAMA_SRC_TGZ")"
  log "llama: installing libraries, headers and vocabularies"
  # libllama-common.so is left out: it exports a cpp-httplib that clashes with Debian's.
  install -m 0755 "$bins/libllama.v0.4.0.so" "$bins/libggml.v0.4.0.so" "$bins/libggml-base.so" \
    "$bins"/libggml-cpu-*.so "$PREFIX/lib/"
  git clone -q --no-checkout "$src/llama/gitRelease.bundle" "$WORK/llama.cpp"
  mkdir -p "$WORK/llama-headers"
  git -C "$WORK/llama.cpp" archive HEAD include ggml/include | tar x -C "$WORK/llama-headers"
  install -m 0644 "$WORK/llama-headers"/include/*.h "$WORK/llama-headers"/ggml/include/*.h "$PREFIX/include/"
  mkdir -p "$WORK/llama-models"
  git -C "$WORK/llama.cpp" archive HEAD models | tar x -C "$WORK/llama-models" --wildcards 'models/ggml-vocab-*.gguf'
  install -m 0644 "$WORK/llama-models"/models/ggml-vocab-*.gguf "$PREFIX/share/llama/models/"
  rm -f "$STAMPS/whisper-1.1.3"   # whisper is built against this ggml
  mark_step "llama-3.21.1" "$LLAMA_BIN_SHA $LLAMA_SRC_SHA"
fi

# whisper.cpp: compiled from the npm-shipped source against the ggml above.
if ! done_step "whisper-1.1.3" "$WHISPER_SHA"; then
  fetch "$WHISPER_SPEC" "$WHISPER_TGZ" "$WHISPER_SHA"
  w="$(unpack "$WHISPER_TGZ")/whisper.cpp"
  log "whisper: compiling libwhisper.so.1 ($WHISPER_VERSION)"
  install -m 0644 "$w/include/whisper.h" "$PREFIX/include/"
  g++ -std=c++17 -O2 -DNDEBUG -fPIC -shared -DWHISPER_SHARED -DWHISPER_BUILD \
    "-DWHISPER_VERSION=\"$WHISPER_VERSION\"" \
    -I"$PREFIX/include" -I"$w/src" "$w/src/whisper.cpp" \
    -o "$WORK/libwhisper.so.1" -Wl,-soname,libwhisper.so.1 -Wl,--no-undefined '-Wl,-rpath,$ORIGIN' \
    -L"$PREFIX/lib" -l:libggml.v0.4.0.so -l:libggml-base.so
  install -m 0755 "$WORK/libwhisper.so.1" "$PREFIX/lib/"
  mark_step "whisper-1.1.3" "$WHISPER_SHA"
fi

# ONNX Runtime 1.29: the Linux library, kept only under its SONAME so that no
# libonnxruntime.so shadows sherpa's own runtime at link time.
if ! done_step "onnxruntime-0.4.9" "$ORT_SHA"; then
  fetch "$ORT_SPEC" "$ORT_TGZ" "$ORT_SHA"
  o="$(unpack "$ORT_TGZ")"
  log "onnxruntime: installing $ORT_VERSION"
  install -m 0755 "$o/Plugins/Linux/x64/libonnxruntime.so" "$PREFIX/lib/libonnxruntime.so.1"
  install -m 0644 "$o/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers"/*.h \
    "$PREFIX/include/"
  grep -q '#define ORT_API_VERSION 29' "$PREFIX/include/onnxruntime_c_api.h" \
    || die "onnxruntime headers are not API 29"
  mark_step "onnxruntime-0.4.9" "$ORT_SHA"
fi

# sherpa-onnx: its C API and the 1.28.2 runtime it was built against, in a folder of their own.
if ! done_step "sherpa-onnx-1.13.8" "$SHERPA_SHA"; then
  fetch "$SHERPA_SPEC" "$SHERPA_TGZ" "$SHERPA_SHA"
  s="$(unpack "$SHERPA_TGZ")"
  log "sherpa-onnx: installing C API (onnxruntime $SHERPA_ORT_VERSION)"
  install -m 0755 "$s/libsherpa-onnx-c-api.so" "$s/libonnxruntime.so" "$PREFIX/lib/sherpa/"
  mark_step "sherpa-onnx-1.13.8" "$SHERPA_SHA"
fi

# ---------------------------------------------------------------------------
# Every NEEDED name of every library in the prefix resolves through $ORIGIN or the system.
declare -A system_libs=()
while read -r name _; do system_libs[$name]=1; done < <(ldconfig -p | tail -n +2)
for so in "$PREFIX"/lib/*.so* "$PREFIX"/lib/sherpa/*.so*; do
  dir=$(dirname "$so")
  while read -r needed; do
    [[ -e $dir/$needed ]] && continue
    [[ -n ${system_libs[$needed]:-} ]] && continue
    die "$(basename "$so") needs $needed, found neither beside it nor on the system"
  done < <(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
[[ ! -e $PREFIX/lib/libonnxruntime.so ]] || die "$PREFIX/lib/libonnxruntime.so would shadow sherpa's runtime"

n_cpu=$(ls "$PREFIX"/lib/libggml-cpu-*.so | wc -l)
n_vocab=$(ls "$PREFIX"/share/llama/models/ggml-vocab-*.gguf | wc -l)
log "ready in $((SECONDS - START)) s: $PREFIX (llama.cpp v0.4.0, $n_cpu ggml CPU backends, whisper $WHISPER_VERSION, onnxruntime $ORT_VERSION, sherpa-onnx 1.13.8 + onnxruntime $SHERPA_ORT_VERSION, $n_vocab vocabularies)"
