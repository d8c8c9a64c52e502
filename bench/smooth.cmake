# Histogram smoothing against a plain single-threaded reference.
add_executable(bench_smooth ${CMAKE_CURRENT_SOURCE_DIR}/bench_smooth.cpp)
target_link_libraries(bench_smooth PRIVATE pf::core pf::core_testing)
