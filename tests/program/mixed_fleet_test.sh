#!/usr/bin/env bash
# A Linux installer and a Windows one (under Wine) on one shared folder at once, each a copy of
# the built program on a machine of its own, as two computers of a mixed fleet run them:
#
# - rounds in which both start together, the one or the other first, each installing an update
#   of its own (several practices, thousands of rules, so that their holds meet): afterwards the
#   document has every rule of every run and the lock is free, and each kind has waited for the
#   other's hold at least once;
# - a holder of each kind, stopped (SIGSTOP) while it holds the lock, is waited for by the other
#   kind, which breaks nothing, names the holder, writes nothing meanwhile, and takes the lock
#   once the holder goes on and lets go.
#
#   mixed_fleet_test.sh <Linux program> <Windows program (.exe)>
#
# It needs both builds, so scripts/test.sh runs it after the Windows build, in the Wine prefix
# and with the one Wine server that the Windows suites use (WINEPREFIX, a running wineserver).
# The Windows side's client INI is C:\windows\ORVClient.INI of that prefix, which the Windows
# program tests write too: it must not run while they do.
set -euo pipefail
linux_program=$(realpath "$1")
windows_program=$(realpath "$2")
: "${WINEPREFIX:?the Wine prefix of the Windows suites}"

fail() {
  echo "mixed_fleet_test.sh: $*" >&2
  exit 1
}

work=$(mktemp -d)
windows_ini="$WINEPREFIX/drive_c/windows/ORVClient.INI"
stopped=()
cleanup() {
  local pid
  for pid in "${stopped[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
  rm -f "$windows_ini"
  rm -rf "$work"
}
trap cleanup EXIT

store="$work/shared"
document="$store/reportEvents.xml"
lock_file="$store/reportEvents.lck"
practices=(NORTH SOUTH EAST WEST CENTRE HARBOUR)
rules_per_update=2000

# The machines: a folder each with a copy of the program (its log goes beside it), an update,
# and the client INI: Linux's in the folder ($windir), Windows' in the prefix's C:\windows.
linux="$work/linux"
windows="$work/windows"
mkdir -p "$linux" "$windows"
cp "$linux_program" "$linux/report-rule-installer"
cp "$windows_program" "$windows/report-rule-installer.exe"
write_ini() {  # write_ini <file> <store folder as the program names it>
  {
    for i in "${!practices[@]}"; do
      printf '[Practice%d]\r\nPractice_Code=%s\r\n' $((i + 1)) "${practices[i]}"
    done
    printf '[SharedFiles]\r\nDirectory=%s\r\n' "$2"
  } >"$1"
}
write_ini "$linux/ORVClient.INI" "$store"
write_ini "$windows_ini" "$(winepath -w "$store" 2>/dev/null)"

# An update whose rules' ids start with <prefix>: ids no other run uses.
write_update() {  # write_update <file> <prefix>
  awk -v prefix="$2" -v count="$rules_per_update" 'BEGIN {
    print "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    print "<ReportEvents>"
    for (i = 1; i <= count; i++) {
      printf "  <rule ruleId=\"%s-%05d\" practiceCode=\"\" project=\"Fleet\" reportName=\"Report %d\"", prefix, i, i
      printf " provider=\"PdfExport\" fileName=\"report_%d.rpt\" permission=\"%d\" />\n", i, i % 10
    }
    print "</ReportEvents>"
  }' >"$1"
}

# Starts a run of one machine in the background, its stderr in <machine>/stderr.<tag>; the
# run's process id is in $! afterwards. The Linux one names itself LINUX-PC (ComputerName); the
# Windows one by the name that Wine gives the computer.
start_linux() {  # start_linux <update> <tag>
  windir="$linux" ComputerName=LINUX-PC "$linux/report-rule-installer" "$1" /S /A \
    >"$linux/stdout.$2" 2>"$linux/stderr.$2" </dev/null &
}
start_windows() {  # start_windows <update> <tag>
  wine "$windows/report-rule-installer.exe" "$(winepath -w "$1")" /S /A \
    >"$windows/stdout.$2" 2>"$windows/stderr.$2" </dev/null &
}

# Waits for the run `pid` of <machine>, which must succeed.
finish() {  # finish <pid> <machine folder> <tag>
  local status=0
  wait "$1" || status=$?
  ((status == 0)) || fail "$3 on $(basename "$2") exited with $status: $(cat "$2/stderr.$3")"
}

# The stored rules' keys ("ruleId practiceCode"), sorted, and those that the runs so far should
# have stored.
stored_keys() {
  grep -o 'ruleId="[^"]*" practiceCode="[^"]*"' "$document" |
    sed 's/ruleId="\([^"]*\)" practiceCode="\([^"]*\)"/\1 \2/' | sort
}
expected="$work/expected"
: >"$expected"
expect_update() {  # expect_update <prefix>
  local practice i
  for practice in "${practices[@]}"; do
    for ((i = 1; i <= rules_per_update; i++)); do printf '%s-%05d %s\n' "$1" "$i" "$practice"; done
  done >>"$expected"
  sort -o "$expected" "$expected"
}
check_document() {  # check_document <what>
  local lost extra
  lost=$(comm -23 "$expected" <(stored_keys) | wc -l)
  extra=$(comm -13 "$expected" <(stored_keys) | wc -l)
  ((lost == 0 && extra == 0)) || fail "$1: $lost rules lost, $extra not expected"
  [[ ! -s $lock_file ]] || fail "$1: the lock is still taken: $(cat "$lock_file")"
}

# A document large enough that each hold takes a while (the merge reads and writes it whole):
# the Linux run installs 100,000 rules of practice SEED first.
seed_practices=("${practices[@]}")
practices=(SEED)
printf '[Practice1]\r\nPractice_Code=SEED\r\n[SharedFiles]\r\nDirectory=%s\r\n' "$store" \
  >"$linux/ORVClient.INI"
rules_per_update=100000 write_update "$linux/update.seed.xml" S
start_linux "$linux/update.seed.xml" seed
finish $! "$linux" seed
rules_per_update=100000 expect_update S
practices=("${seed_practices[@]}")
write_ini "$linux/ORVClient.INI" "$store"

# Waits until someone holds the lock; fails after 60 s.
await_holder() {  # await_holder <what>
  local deadline=$((SECONDS + 60))
  until [[ -s $lock_file ]]; do
    ((SECONDS < deadline)) || fail "$1: nobody ever held the lock"
    sleep 0.01
  done
}

# Both at once, in both orders, several rounds: the second starts once the first holds the lock,
# so that their holds meet; a run that meets the other's hold says that it waits.
linux_waits=0
windows_waits=0
for round in 1 2 3 4; do
  write_update "$linux/update.$round.xml" "L$round"
  write_update "$windows/update.$round.xml" "W$round"
  if ((round % 2 == 1)); then
    start_linux "$linux/update.$round.xml" "$round"; linux_run=$!
    await_holder "round $round"
    start_windows "$windows/update.$round.xml" "$round"; windows_run=$!
  else
    start_windows "$windows/update.$round.xml" "$round"; windows_run=$!
    await_holder "round $round"
    start_linux "$linux/update.$round.xml" "$round"; linux_run=$!
  fi
  finish "$linux_run" "$linux" "$round"
  finish "$windows_run" "$windows" "$round"
  expect_update "L$round"
  expect_update "W$round"
  check_document "round $round"
  linux_waits=$((linux_waits + $(grep -c 'Waiting for the lock' "$linux/stderr.$round" || true)))
  windows_waits=$((windows_waits + $(grep -c 'Waiting for the lock' "$windows/stderr.$round" || true)))
  echo "mixed_fleet_test.sh: round $round: $(stored_keys | wc -l) rules stored"
done
# Each kind met the other's hold at least once (a round alone may not: which run starts its
# takes first is the machine's doing).
((linux_waits > 0 && windows_waits > 0)) ||
  fail "the runs did not meet: the Linux ones waited $linux_waits times, the Windows ones $windows_waits"
echo "mixed_fleet_test.sh: the Linux runs waited $linux_waits times, the Windows runs $windows_waits"

# Stops the run `pid` while it holds the lock: stopped, it keeps its sign of life. Afterwards
# $holder_name is the name that the lock file gives it (under Wine the computer's name, which
# Wine takes from the host's, whatever ComputerName says).
stop_holding() {  # stop_holding <pid>
  local deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    holder_name=$(cat "$lock_file" 2>/dev/null || true)
    if [[ -n $holder_name ]]; then
      kill -STOP "$1"
      stopped+=("$1")
      # Still the holder once stopped: it was stopped within its hold.
      [[ $(cat "$lock_file") == "$holder_name" ]] && return 0
      kill -CONT "$1"
    fi
    sleep 0.01
  done
  fail "the run $1 never held the lock"
}

# The Windows program's process under Wine: the one whose command line names its copy.
windows_process() {
  local deadline=$((SECONDS + 30)) pid
  while ((SECONDS < deadline)); do
    pid=$(pgrep -f -n "$windows/report-rule-installer.exe|Z:.*report-rule-installer.exe" || true)
    [[ -n $pid ]] && { echo "$pid"; return 0; }
    sleep 0.05
  done
  fail "the Windows program's process never showed"
}

# A holder of each kind, waited for by the other kind.
for holder in linux windows; do
  tag="held-by-$holder"
  write_update "$linux/update.$tag.xml" "L-$tag"
  write_update "$windows/update.$tag.xml" "W-$tag"
  if [[ $holder == linux ]]; then
    start_linux "$linux/update.$tag.xml" "$tag"; holder_run=$!; holder_process=$holder_run
    stop_holding "$holder_process"
    [[ $holder_name == LINUX-PC ]] || fail "the Linux run's lock names $holder_name"
    start_windows "$windows/update.$tag.xml" "$tag"; waiter_run=$!
    waiter="$windows"
  else
    start_windows "$windows/update.$tag.xml" "$tag"; holder_run=$!
    holder_process=$(windows_process)
    stop_holding "$holder_process"
    start_linux "$linux/update.$tag.xml" "$tag"; waiter_run=$!
    waiter="$linux"
  fi
  # The waiter says whom it waits for, and waits: the lock stays the holder's, the document
  # as the holder left it.
  before=$(md5sum <"$document")
  deadline=$((SECONDS + 30))
  until grep -q 'Waiting for the lock' "$waiter/stderr.$tag" 2>/dev/null || ((SECONDS >= deadline)); do
    sleep 0.05
  done
  sleep 3
  expected_wait="report-rule-installer: Waiting for the lock on the shared rule document, held by $holder_name"
  grep -qxF "$expected_wait" "$waiter/stderr.$tag" ||
    fail "$tag: the waiter did not say it waits: $(cat "$waiter/stderr.$tag")"
  kill -0 "$waiter_run" 2>/dev/null || fail "$tag: the waiter did not wait"
  [[ $(cat "$lock_file") == "$holder_name" ]] || fail "$tag: the lock was taken from its holder"
  [[ $(md5sum <"$document") == "$before" ]] || fail "$tag: written while another held the lock"
  grep -q 'Broke the lock' "$waiter/stderr.$tag" && fail "$tag: the lock was broken"
  kill -CONT "$holder_process"
  stopped=()
  finish "$holder_run" "$([[ $holder == linux ]] && echo "$linux" || echo "$windows")" "$tag"
  finish "$waiter_run" "$waiter" "$tag"
  grep -q 'Broke the lock' "$waiter/stderr.$tag" && fail "$tag: the lock was broken"
  expect_update "L-$tag"
  expect_update "W-$tag"
  check_document "$tag"
done
echo "mixed_fleet_test.sh: a holder of each kind was waited for by the other"
