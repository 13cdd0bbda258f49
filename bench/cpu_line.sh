# Sourced by bench scripts: cpu_line prints the processor the figures come
# from, its model and the vector extensions the engine's kernels can use
# (a figure of one CPU does not hold on another).
cpu_line() {
  local model flags
  model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1)
  flags=$(sed -n 's/^flags[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1 | tr ' ' '\n' |
    grep -xE 'sse4_2|avx|avx2|fma|f16c|avx512f|avx512bw|avx512vl|avx512_vnni|avx_vnni|avx512_bf16|amx_int8' |
    paste -sd' ')
  echo "CPU: ${model:-unknown}; flags: ${flags:-none}; $(nproc) processors"
}
