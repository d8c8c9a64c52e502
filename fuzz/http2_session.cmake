find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
find_package(Boost 1.81 REQUIRED)
set(server_src ${CMAKE_SOURCE_DIR}/packages/server/src)
pf_fuzzer(fuzz_http2_session
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_http2_session.cpp
          ${server_src}/http/http2_session.cpp
          ${server_src}/http/body_budget.cpp
          ${server_src}/http/service.cpp
          ${server_src}/error_response.cpp
          ${server_src}/reply.cpp
  LIBS pf::core PkgConfig::FUZZ_NGHTTP2 Boost::headers
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/http2_session
  SECONDS 15)
if(TARGET fuzz_http2_session)
  target_include_directories(fuzz_http2_session PRIVATE ${server_src}
                             ${CMAKE_SOURCE_DIR}/packages/server/include)
endif()
