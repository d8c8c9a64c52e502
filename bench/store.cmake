# PUT /graph over HTTPS beside simdjson's DOM parse of the same body, and the
# resident memory of stored histograms (bench/store.sh).
find_package(simdjson QUIET)
find_package(CURL QUIET)
if(simdjson_FOUND AND CURL_FOUND)
  add_executable(bench_store ${CMAKE_CURRENT_SOURCE_DIR}/bench_store.cpp)
  target_link_libraries(bench_store PRIVATE simdjson::simdjson CURL::libcurl)
else()
  message(STATUS "bench_store skipped: simdjson or libcurl not found (scripts/packages/http.txt)")
endif()
