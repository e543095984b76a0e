# Import libraries that load their DLL on the first call of one of its functions instead of
# at start-up, made from the .def files beside this one with binutils' dlltool. Each lists the
# functions the tool's link needs of that DLL; one it does not list comes from the ordinary
# import library, linked after, and the DLL is then loaded at start-up again.
#
#   dulma_delay_load(TARGET DLL...)   (DLL: user32, crypt32), linked after what TARGET links so far
function(dulma_delay_load target)
  find_program(DULMA_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  set(folder ${CMAKE_BINARY_DIR}/delay-load)
  file(MAKE_DIRECTORY ${folder})
  foreach(dll ${ARGN})
    set(library ${folder}/lib${dll}-delay.a)
    set(definitions ${PROJECT_SOURCE_DIR}/cmake/windows/${dll}.def)
    # dlltool names what it makes after the paths it is given: relative ones, so that no
    # folder of the build machine goes into the library (and the same bytes come from any
    # clone).
    file(RELATIVE_PATH definitions_from_folder ${folder} ${definitions})
    add_custom_command(
      OUTPUT ${library}
      COMMAND ${DULMA_DLLTOOL} --input-def ${definitions_from_folder}
              --output-delaylib lib${dll}-delay.a
      WORKING_DIRECTORY ${folder}
      DEPENDS ${definitions}
      COMMENT "Delay-load import library for ${dll}")
    if(NOT TARGET ${dll}_delay_load)
      add_custom_target(${dll}_delay_load DEPENDS ${library})
    endif()
    add_dependencies(${target} ${dll}_delay_load)
    target_link_libraries(${target} PUBLIC ${library})
  endforeach()
  target_link_libraries(${target} PUBLIC delayimp)
endfunction()
