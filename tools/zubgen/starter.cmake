# The starter show of `zubpack init`: made here, compiled into zubpack as the
# library zubpack_starter (see tools/zubpack).
add_executable(zubgen_starter starter.cpp starter_source.cpp)
target_link_libraries(zubgen_starter PRIVATE zubgen_content zubgen_music)

set(ZUB_STARTER_SOURCE ${PROJECT_BINARY_DIR}/tools/zubpack/starter_show.cpp)
add_custom_command(
  OUTPUT ${ZUB_STARTER_SOURCE}
  COMMAND zubgen_starter --font ${ZUB_FONT_FILE} ${ZUB_STARTER_SOURCE}
  DEPENDS zubgen_starter
  COMMENT "Making the starter show"
  VERBATIM)
add_library(zubpack_starter STATIC ${ZUB_STARTER_SOURCE})
target_link_libraries(zubpack_starter PUBLIC zubpack_core)
