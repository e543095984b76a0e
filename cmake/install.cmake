# What `cmake --install` puts in place, and the two Debian packages `cpack -G DEB` makes
# from it: dulma-api (the tool, its page and completions) and dulma-host (the local host and
# its page). Each installed file belongs to one of the components `tool` and `host`, and
# each component is one package.
include(GNUInstallDirs)
set(dulma_debian_dir ${CMAKE_CURRENT_LIST_DIR}/debian)

# Pages and the changelog are installed as gzip -9n makes them (no name, no time stamp), as
# Debian asks; man reads them so everywhere. The pages carry the version in their footer.
foreach(page dulma-api dulma-host)
  configure_file(man/${page}.1 ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  execute_process(COMMAND gzip -9n -k -f ${PROJECT_BINARY_DIR}/man/${page}.1 COMMAND_ERROR_IS_FATAL ANY)
endforeach()
configure_file(${dulma_debian_dir}/changelog ${PROJECT_BINARY_DIR}/doc/changelog COPYONLY)
execute_process(COMMAND gzip -9n -k -f ${PROJECT_BINARY_DIR}/doc/changelog COMMAND_ERROR_IS_FATAL ANY)

function(dulma_install_program program component)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${component})
  install(FILES ${dulma_debian_dir}/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${program} COMPONENT ${component})
endfunction()

dulma_install_program(dulma-api tool)
if(TARGET dulma-host)
  dulma_install_program(dulma-host host)
endif()

install(FILES completions/dulma-api.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME dulma-api COMPONENT tool)
# zsh reads share/zsh/site-functions, but Debian's zsh reads the completions of packages
# installed under /usr from share/zsh/vendor-completions: the package install says so by
# setting dulma_debian_package, which also brings in what only a Debian package holds.
install(CODE [[
  if(dulma_debian_package)
    set(dulma_zsh_completions vendor-completions)
  else()
    set(dulma_zsh_completions site-functions)
  endif()
]] COMPONENT tool)
install(FILES completions/_dulma-api
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/\${dulma_zsh_completions} COMPONENT tool)
install(FILES completions/dulma-api.fish
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d COMPONENT tool)
install(CODE "
  if(dulma_debian_package)
    file(INSTALL \"${dulma_debian_dir}/dulma-api.lintian-overrides\" RENAME dulma-api
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides\")
  endif()" COMPONENT tool)

set(DULMA_PACKAGE_MAINTAINER "dulma-api maintainers <maintainers@dulma-api.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dulma-api)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_CUSTOM_INSTALL_VARIABLES dulma_debian_package=ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool)
if(TARGET dulma-host)
  list(APPEND CPACK_COMPONENTS_ALL host)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE dulma-api)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DULMA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${dulma_debian_dir}/folder_permissions.cmake)

# Each package depends on the packages of the libraries its programs really load.
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME dulma-api)
set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
# https checks the host's certificate against the system's authorities.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS ca-certificates)
# The first line of a package's description is its summary; a line of one "." separates
# paragraphs. Without a summary of the whole project, CPack puts none before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "command-line client for DULMA's safe file API
dulma-api works on files through the safe file API of a DULMA host: write,
edit, restore, search and read files, list the changelog of changes and
check the connection, one HTTP request per run. It runs in a DULMA
terminal's home directory and reads its credentials from WHOAMI.md there.
.
It is a single executable that needs nothing else installed.")

set(CPACK_DEBIAN_HOST_PACKAGE_NAME dulma-host)
set(CPACK_DEBIAN_HOST_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_HOST_DESCRIPTION "local stand-in host for trying and testing dulma-api
dulma-host serves the safe file API of a DULMA host for one folder, on
loopback only: enough to try dulma-api on one machine, or to test against
it. It keeps a diff backup of every change and a changelog of them, and
never reads or writes outside its folder.")
include(CPack)
