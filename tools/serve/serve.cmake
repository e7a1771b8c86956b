# zeb serve: the workbench server, its API and its built-in pages, part of
# zeb_tools. The HTTP layer is Boost.Beast on Boost.Asio (header-only).
find_package(Threads REQUIRED)
if(NOT WIN32)
  # Debian's cpp-httplib: only the client of the server tests and of the
  # benchmark (GLOBAL: they are in other folders).
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()

set(_zeb_web_dir ${CMAKE_CURRENT_LIST_DIR}/web)
set(_zeb_web_assets index.html common.js workbench.js workbench.css batch.html batch.js)
set(_zeb_web_inputs "")
foreach(asset IN LISTS _zeb_web_assets)
  list(APPEND _zeb_web_inputs ${_zeb_web_dir}/${asset})
endforeach()
set(_zeb_web_cc ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cc)
add_custom_command(OUTPUT ${_zeb_web_cc}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${_zeb_web_cc} -DWEB_DIR=${_zeb_web_dir}
          "-DASSETS=${_zeb_web_assets}" -P ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cmake
  DEPENDS ${_zeb_web_inputs} ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cmake
  COMMENT "Building the workbench pages into zeb"
  VERBATIM)

target_sources(zeb_tools PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../serve_command.cc
  ${CMAKE_CURRENT_LIST_DIR}/access_policy.cc
  ${CMAKE_CURRENT_LIST_DIR}/batch_outcome.cc
  ${CMAKE_CURRENT_LIST_DIR}/batch_runs.cc
  ${CMAKE_CURRENT_LIST_DIR}/batch_upload_options.cc
  ${CMAKE_CURRENT_LIST_DIR}/http_server.cc
  ${CMAKE_CURRENT_LIST_DIR}/workbench_api.cc
  ${CMAKE_CURRENT_LIST_DIR}/workbench_server.cc
  ${_zeb_web_cc})
target_link_libraries(zeb_tools PUBLIC Threads::Threads)
if("thread" IN_LIST ZEB_SANITIZE)
  # Asio's fences, which ThreadSanitizer does not model, are warned about at
  # every handler; its queues' locks are what orders the handlers.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/http_server.cc PROPERTIES
    COMPILE_OPTIONS -Wno-tsan)
endif()
if(WIN32)
  # Asio on Windows' sockets (Windows 7 and later).
  target_compile_definitions(zeb_tools PRIVATE _WIN32_WINNT=0x0601)
  target_link_libraries(zeb_tools PUBLIC ws2_32 mswsock)
endif()

