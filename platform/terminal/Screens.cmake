# Builds the text screens of screens/ into the terminal host library.
file(GLOB rosterix_screens CONFIGURE_DEPENDS ${ROSTERIX_SCREEN_DIR}/*.txt)
set(rosterix_screens_source ${CMAKE_BINARY_DIR}/generated/EmbeddedScreens.cpp)
add_custom_command(
  OUTPUT ${rosterix_screens_source}
  COMMAND ${CMAKE_COMMAND} -DSCREEN_DIR=${ROSTERIX_SCREEN_DIR} -DOUTPUT=${rosterix_screens_source}
          -P ${CMAKE_CURRENT_LIST_DIR}/EmbedScreens.cmake
  DEPENDS ${rosterix_screens} ${CMAKE_CURRENT_LIST_DIR}/EmbedScreens.cmake
  COMMENT "Embedding the text screens"
  VERBATIM)
target_sources(rosterix_platform_terminal PRIVATE ${rosterix_screens_source})
