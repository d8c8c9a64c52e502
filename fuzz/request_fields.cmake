set(server_src ${CMAKE_SOURCE_DIR}/packages/server/src)
pf_fuzzer(fuzz_request_fields
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_request_fields.cpp
          ${server_src}/http/request_target.cpp
          ${server_src}/routes/media_type.cpp
  SECONDS 10)
if(TARGET fuzz_request_fields)
  target_include_directories(fuzz_request_fields PRIVATE ${server_src})
endif()
