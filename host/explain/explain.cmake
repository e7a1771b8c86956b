# zeb explain: the command and the explanation it prints, part of zeb_host.
target_sources(zeb_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../explain_command.cc
  ${CMAKE_CURRENT_LIST_DIR}/explain_input.cc
  ${CMAKE_CURRENT_LIST_DIR}/explainer.cc
  ${CMAKE_CURRENT_LIST_DIR}/json_report.cc
  ${CMAKE_CURRENT_LIST_DIR}/text_report.cc
  ${CMAKE_CURRENT_LIST_DIR}/trail_recorder.cc)
