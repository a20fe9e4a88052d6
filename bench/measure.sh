# Sourced by the benchmarks. measure LOG COMMAND...: runs the command under
# /usr/bin/time -v with its standard output in LOG (standard error in
# LOG.err); sets $wall (seconds) and $peak_mb (peak resident memory).
measure() {
  local log=$1
  shift
  /usr/bin/time -v -o "$log.time" "$@" >"$log" 2>"$log.err"
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
           n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$log.time")
  peak_mb=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$log.time")
}
