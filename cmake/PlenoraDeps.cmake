# Imported targets for every external library, from Debian (pkg-config) and from
# the prefix that scripts/setup.sh fills.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The same SQLite library as Qt's driver, for what the driver does not offer (the busy handler).
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# --- Libraries installed by scripts/setup.sh under PLENORA_DEPS_PREFIX ---------
set(_plenora_deps "${PLENORA_DEPS_PREFIX}")
set(_plenora_deps_files
  include/llama.h include/ggml.h include/ggml-backend.h include/whisper.h
  include/onnxruntime_c_api.h
  lib/libllama.v0.4.0.so lib/libggml.v0.4.0.so lib/libggml-base.so lib/libggml-cpu-x64.so
  lib/libwhisper.so.1 lib/libonnxruntime.so.1
  lib/sherpa/libsherpa-onnx-c-api.so lib/sherpa/libonnxruntime.so
  share/llama/models/ggml-vocab-llama-spm.gguf)
foreach(_f IN LISTS _plenora_deps_files)
  if(NOT EXISTS "${_plenora_deps}/${_f}")
    message(FATAL_ERROR
      "Plenora dependency missing: ${_plenora_deps}/${_f}\n"
      "Run `sudo bash scripts/setup.sh` (it installs into \${PLENORA_DEPS:-/opt/plenora-deps}), "
      "or point PLENORA_DEPS / -DPLENORA_DEPS_PREFIX at an installed prefix.")
  endif()
endforeach()
if(EXISTS "${_plenora_deps}/lib/libonnxruntime.so")
  message(FATAL_ERROR "${_plenora_deps}/lib/libonnxruntime.so must not exist: it hides "
    "sherpa-onnx's own runtime at link time. Remove it and rerun scripts/setup.sh.")
endif()

set(PLENORA_GGML_BACKEND_DIR "${_plenora_deps}/lib" CACHE PATH
  "Folder holding libggml-cpu-*.so, for ggml_backend_load_all_from_path()")
set(PLENORA_LLAMA_VOCAB_DIR "${_plenora_deps}/share/llama/models" CACHE PATH
  "Folder of the vocabulary-only ggml-vocab-*.gguf files")

# plenora_import_shared(<target> <file> [<interface libs>...])
function(plenora_import_shared target file)
  add_library(${target} SHARED IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${_plenora_deps}/${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${_plenora_deps}/include"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

plenora_import_shared(plenora::ggml_base lib/libggml-base.so)
plenora_import_shared(plenora::ggml lib/libggml.v0.4.0.so plenora::ggml_base)
plenora_import_shared(plenora::llama lib/libllama.v0.4.0.so plenora::ggml)
plenora_import_shared(plenora::whisper lib/libwhisper.so.1 plenora::ggml)
# ONNX Runtime 1.29, linked by full path under its SONAME.
plenora_import_shared(plenora::onnxruntime lib/libonnxruntime.so.1)
# sherpa-onnx C API (no header ships: callers declare what they use). It loads its
# own ONNX Runtime 1.28.2 from its folder through its RPATH $ORIGIN; the linker
# finds that one through -rpath-link.
add_library(plenora::sherpa SHARED IMPORTED GLOBAL)
set_target_properties(plenora::sherpa PROPERTIES
  IMPORTED_LOCATION "${_plenora_deps}/lib/sherpa/libsherpa-onnx-c-api.so"
  INTERFACE_LINK_OPTIONS "LINKER:-rpath-link,${_plenora_deps}/lib/sherpa")

# Executables find these at run time through their RPATH: the build tree gets the
# folders of the imported libraries; an install keeps those outside the tree.
set(CMAKE_BUILD_RPATH "${_plenora_deps}/lib;${_plenora_deps}/lib/sherpa")
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH ON)
