# One 1200x1200 canvas clear and read-back against a memcpy of the same bytes.
# Start-up times of the full and the no-GPU service: bench/gpu_start.sh.
find_package(benchmark REQUIRED)
add_executable(bench_gpu_readback ${CMAKE_CURRENT_SOURCE_DIR}/bench_gpu_readback.cpp)
target_link_libraries(bench_gpu_readback PRIVATE pf::graphics benchmark::benchmark)
