# Store-body decoding next to simdjson's DOM parse, and content keying next
# to a memcpy. simdjson is used by this benchmark only.
find_package(simdjson QUIET)
if(simdjson_FOUND)
  add_executable(bench_json ${CMAKE_CURRENT_SOURCE_DIR}/bench_json.cpp)
  target_link_libraries(bench_json PRIVATE pf::core simdjson::simdjson)
else()
  message(STATUS "bench_json skipped: simdjson not found (scripts/packages/model.txt)")
endif()
