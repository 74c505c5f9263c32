# Sourced by the throughput scripts. best INPUT CMD...: the shortest wall
# time of three runs of CMD reading INPUT, output to /dev/null, in seconds.
best() {
  input=$1
  shift
  b=""
  for i in 1 2 3; do
    s=$(date +%s.%N)
    "$@" <"$input" >/dev/null
    e=$(date +%s.%N)
    b=$(echo "$s $e $b" | awk '{t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3}')
  done
  echo "$b"
}
