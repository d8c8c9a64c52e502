# The graph road without HTTP: render and PNG encoding timed apart (bench/graph.sh).
add_executable(bench_graph ${CMAKE_CURRENT_SOURCE_DIR}/bench_graph.cpp)
target_link_libraries(bench_graph PRIVATE pf::graphics)
