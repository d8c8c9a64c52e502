# Resident memory over thousands of graph renders (bench/graph_memory.sh).
add_executable(bench_graph_memory ${CMAKE_CURRENT_SOURCE_DIR}/bench_graph_memory.cpp)
target_link_libraries(bench_graph_memory PRIVATE pf::graphics)
