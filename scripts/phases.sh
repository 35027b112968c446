# Times the phases of a run (sourced): each phase's wall time and the CPU
# time its processes used, printed as a table when the run ends, a failed
# run included, so that a slow or failing step shows where the time went.
_phase_start=$(date +%s.%N)
_phase_tick=$(getconf CLK_TCK)
_phase_rows=$(mktemp)

# CPU ticks of this shell's finished children (fields 16 and 17 of its
# stat) into REPLY: not in a command substitution, which is another process.
_phase_cpu() {
  local s
  read -ra s <"/proc/$BASHPID/stat"
  REPLY=$((s[15] + s[16]))
}

# phase NAME COMMAND...: runs COMMAND as a phase named NAME.
phase() {
  local name=$1 t0 c0 rc=0
  shift
  t0=$(date +%s.%N)
  _phase_cpu
  c0=$REPLY
  "$@" || rc=$?
  _phase_cpu
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$t0" "$(date +%s.%N)" "$((REPLY - c0))" "$rc" >>"$_phase_rows"
  return "$rc"
}

# phase_beside NAME COMMAND...: starts COMMAND as a phase beside the ones that
# follow, at the idle priority (it takes only the CPU they leave), its output
# held until phase_join. One at a time.
_phase_beside_pid=
phase_beside() {
  local idle=(chrt --idle 0)
  "${idle[@]}" true 2>/dev/null || idle=(nice -n 19)
  _phase_beside_name=$1
  _phase_beside_log=$(mktemp)
  (
    trap - EXIT
    phase "$1 (beside)" "${idle[@]}" "${@:2}"
  ) >"$_phase_beside_log" 2>&1 &
  _phase_beside_pid=$!
}

# phase_join: waits for the phase started by phase_beside, shows its output
# and fails as it failed.
phase_join() {
  local rc=0
  wait "$_phase_beside_pid" || rc=$?
  _phase_beside_pid=
  cat "$_phase_beside_log"
  rm -f "$_phase_beside_log"
  ((rc == 0)) || echo "$_phase_beside_name failed (exit status $rc)" >&2
  return "$rc"
}

_phase_kill_tree() {
  local child
  kill -STOP "$1" 2>/dev/null || return 0
  for child in $(pgrep -P "$1"); do _phase_kill_tree "$child"; done
  kill -TERM "$1" 2>/dev/null
  kill -CONT "$1" 2>/dev/null || true
}

_phase_report() {
  local rc=$?
  # A run that failed first does not leave the phase beside it running.
  if [ -n "$_phase_beside_pid" ]; then
    _phase_kill_tree "$_phase_beside_pid"
    wait "$_phase_beside_pid" 2>/dev/null || true
    rm -f "$_phase_beside_log"
  fi
  awk -F'\t' -v start="$_phase_start" -v end="$(date +%s.%N)" -v tick="$_phase_tick" '
    function mmss(s) { return sprintf("%d:%04.1f", int(s / 60), s - 60 * int(s / 60)) }
    BEGIN { printf "\n%-22s %9s %9s %9s\n", "phase", "start", "wall", "CPU" }
    { printf "%-22s %9s %9s %9s  %s\n", $1, mmss($2 - start), mmss($3 - $2), mmss($4 / tick),
        $5 == 0 ? "" : "failed (" $5 ")"; cpu += $4 }
    END { printf "%-22s %9s %9s %9s\n", "whole run", "", mmss(end - start), mmss(cpu / tick) }
  ' <(sort -t $'\t' -k2,2n "$_phase_rows") >&2
  rm -f "$_phase_rows"
  return "$rc"
}
trap _phase_report EXIT
