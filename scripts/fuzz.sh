#!/usr/bin/env bash
# Fuzzes every reader of outside input with libFuzzer for a bounded time each; new crashes are
# kept in tests/fuzz/corpus/<target>/, which ctest replays.
# Usage: scripts/fuzz.sh [seconds per target] [seed folder] [target...]   (defaults: 20, none, all)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
seeds=${2:-}
shift $(( $# > 2 ? 2 : $# ))
deps=${PLENORA_DEPS:-/opt/plenora-deps}
suppressions="$PWD/tests/fuzz/lsan_suppressions.txt"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

store="common/store_connection.cpp common/meeting_store.cpp common/meeting_rows.cpp common/report_rows.cpp
  common/store_records.cpp common/store_transaction.cpp common/thread_connection.cpp platform/private_files.cpp"
# target | our sources beside tests/fuzz/<target>_fuzz.cpp | pkg-config modules | libFuzzer options
table=(
  "upload_form|pipeline/upload_form.cpp|Qt6Core|"
  "ogg_opus|pipeline/ogg_opus.cpp pipeline/decimation.cpp pipeline/chunk_decimator.cpp|opus ogg|"
  "http_request|pipeline/chunk_http_server.cpp pipeline/guarded_http_server.cpp pipeline/upload_form.cpp pipeline/upload_reply.cpp
    pipeline/chunk_receiver.cpp platform/guarded_socket_stream.cpp platform/socket_options.cpp common/log.cpp common/meeting_format.cpp $store
    |Qt6Core Qt6Sql sqlite3 cpp-httplib|-max_len=65536"
  "docx|documents/docx_reader.cpp documents/docx_template_filler.cpp documents/zip_archive.cpp
    common/invisible_characters.cpp platform/private_files.cpp|Qt6Core libzip|"
  "llm_answers|language/correction_proposal.cpp language/llm_request.cpp language/proper_name_check.cpp
    language/summary_json.cpp language/phonetic_similarity.cpp language/placeholder_words.cpp
    language/whole_words.cpp language/mask_category.cpp common/invisible_characters.cpp
    |Qt6Core Qt6Network cpp-httplib|"
  "tokenizer_labels|language/ner_model.cpp language/ort_bundle.cpp language/unigram_tokenizer.cpp|Qt6Core|"
  "settings_file|common/settings_file.cpp platform/private_files.cpp|Qt6Core|"
  "lexicon|language/lexicon.cpp language/whole_words.cpp platform/private_files.cpp|Qt6Core|"
  "smtp_reply|documents/smtp_reply.cpp|Qt6Core|-max_len=70000"
)
wanted=" $* "

flags=(-std=c++17 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I.
       -I"$deps/include")
build() {   # target sources modules
  local cflags="" libs=""
  if [ -n "$3" ]; then
    cflags=$(pkg-config --cflags $3)
    libs=$(pkg-config --libs $3)
  fi
  [ "$1" = tokenizer_labels ] && libs="$libs $deps/lib/libonnxruntime.so.1 -Wl,-rpath,$deps/lib"
  # shellcheck disable=SC2086
  clang++ "${flags[@]}" $cflags $2 "tests/fuzz/$1_fuzz.cpp" $libs -o "$out/$1_fuzz" >"$out/$1.build.log" 2>&1
}

names=()
for row in "${table[@]}"; do
  IFS='|' read -r name sources modules options <<<"${row//$'\n'/ }"
  [ "$wanted" = "  " ] || [[ $wanted == *" $name "* ]] || continue
  names+=("$name")
  build "$name" "$sources" "$modules" &
done
status=0
for job in $(jobs -p); do wait "$job" || status=1; done
for name in "${names[@]}"; do
  if [ ! -x "$out/${name}_fuzz" ]; then
    echo "building the $name fuzz target failed:"
    tail -n 30 "$out/$name.build.log"
    exit 1
  fi
done

for row in "${table[@]}"; do
  IFS='|' read -r name sources modules options <<<"${row//$'\n'/ }"
  [[ " ${names[*]} " == *" $name "* ]] || continue
  work="$out/$name-corpus"
  mkdir -p "$work"
  cp tests/fuzz/corpus/$name/* "$work"/
  [ -n "$seeds" ] && [ -d "$seeds/$name" ] && cp "$seeds/$name"/* "$work"/
  echo "fuzzing $name for ${seconds}s"
  # shellcheck disable=SC2086
  if ! (cd "$out" && QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$suppressions" \
          ./"${name}_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 \
          -timeout=10 $options -artifact_prefix="$out/$name-" "$work" >"$out/$name.log" 2>&1); then
    tail -n 40 "$out/$name.log"
    for crash in "$out/$name-"*; do
      [ -f "$crash" ] || continue
      case "$crash" in *.log|*-corpus) continue ;; esac
      cp "$crash" "tests/fuzz/corpus/$name/"
      echo "new crash kept in tests/fuzz/corpus/$name/$(basename "$crash")"
    done
    status=1
  else
    grep -E '^Done|#[0-9]+.*DONE' "$out/$name.log" | tail -n 1 || true
  fi
done
exit $status
