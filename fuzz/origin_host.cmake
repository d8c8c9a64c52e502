find_package(Boost 1.81 REQUIRED)
set(server_src ${CMAKE_SOURCE_DIR}/packages/server/src)
pf_fuzzer(fuzz_origin_host
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_origin_host.cpp
          ${server_src}/routes/host_check.cpp
          ${server_src}/routes/origin_policy.cpp
          ${server_src}/error_response.cpp
          ${server_src}/reply.cpp
  LIBS pf::core Boost::headers
  SECONDS 10)
if(TARGET fuzz_origin_host)
  target_include_directories(fuzz_origin_host PRIVATE ${server_src}
                             ${CMAKE_SOURCE_DIR}/packages/server/include)
endif()
