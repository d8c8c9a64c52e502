# Chart rendering without HTTP: times each chart kind of bench/charts.py and,
# run under callgrind, counts its instructions; also writes the SVG of many
# random charts, so that two builds can be compared byte for byte.
add_executable(bench_charts ${CMAKE_CURRENT_SOURCE_DIR}/bench_charts.cpp)
target_link_libraries(bench_charts PRIVATE pf::charts pf::spectral)
