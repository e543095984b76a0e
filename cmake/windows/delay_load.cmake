# Import libraries that load their DLL on the first call of one of its functions instead of
# at start-up, made from the .def files beside this one with binutils' dlltool. Each lists the
# functions the tool's link needs of that DLL; one it does not list comes from the ordinary
# import library, linked after, and the DLL is then loaded at start-up again.
#
#   dulma_delay_load(TARGET DLL...)   (DLL: user32, crypt32), linked after what TARGET links so far
function(dulma_delay_load target)
  find_program(DULMA_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  foreach(dll ${ARGN})
    set(library ${CMAKE_BINARY_DIR}/delay-load/lib${dll}-delay.a)
    add_custom_command(
      OUTPUT ${library}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delay-load
      COMMAND ${DULMA_DLLTOOL} --input-def ${PROJECT_SOURCE_DIR}/cmake/windows/${dll}.def
              --output-delaylib ${library}
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows/${dll}.def
      COMMENT "Delay-load import library for ${dll}")
    if(NOT TARGET ${dll}_delay_load)
      add_custom_target(${dll}_delay_load DEPENDS ${library})
    endif()
    add_dependencies(${target} ${dll}_delay_load)
    target_link_libraries(${target} PUBLIC ${library})
  endforeach()
  target_link_libraries(${target} PUBLIC delayimp)
endfunction()
