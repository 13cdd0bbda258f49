# Sourced by bench scripts: cpu_line prints the processor the figures come
# from, its model and the vector extensions the engine's kernels can use
# (a figure of one CPU does not hold on another). sed stops at the first
# line itself: a reader that hung up early (head -1) would kill the writer
# with SIGPIPE, which pipefail turns into the whole benchmark's failure;
# a processor with none of the extensions is no failure either.
cpu_line() {
  local model flags
  model=$(sed -n '/^model name[[:space:]]*: /{s///p;q}' /proc/cpuinfo 2>/dev/null)
  flags=$(sed -n '/^flags[[:space:]]*: /{s///p;q}' /proc/cpuinfo 2>/dev/null | tr ' ' '\n' |
    { grep -xE 'sse4_2|avx|avx2|fma|f16c|avx512f|avx512bw|avx512vl|avx512_vnni|avx_vnni|avx512_bf16|amx_int8' || true; } |
    paste -sd' ')
  echo "CPU: ${model:-unknown}; flags: ${flags:-none}; $(nproc) processors"
}
