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

# phase NAME COMMAND...: runs COMMAND as a phase named NAME. Usable in a
# background subshell too: its row is written when it ends.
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

_phase_report() {
  local rc=$?
  awk -F'\t' -v start="$_phase_start" -v end="$(date +%s.%N)" -v tick="$_phase_tick" '
    function mmss(s) { return sprintf("%d:%04.1f", int(s / 60), s - 60 * int(s / 60)) }
    BEGIN { printf "\n%-22s %9s %9s %9s\n", "phase", "start", "wall", "CPU" }
    { printf "%-22s %9s %9s %9s  %s\n", $1, mmss($2 - start), mmss($3 - $2), mmss($4 / tick),
        $5 == 0 ? "" : "failed (" $5 ")"; cpu += $4 }
    END { printf "%-22s %9s %9s %9s\n", "whole run", "", mmss(end - start), mmss(cpu / tick) }
  ' "$_phase_rows" >&2
  rm -f "$_phase_rows"
  return "$rc"
}
trap _phase_report EXIT
