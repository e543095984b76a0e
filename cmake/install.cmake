# What `cmake --install` puts in place, and the Debian package built from it with
# `cpack -G DEB`.
include(GNUInstallDirs)

# The pages carry the project's version in their footer.
foreach(page dulma-api dulma-host)
  configure_file(man/${page}.1 ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
endforeach()

set(dulma_installed_programs dulma-api)
if(TARGET dulma-host)
  list(APPEND dulma_installed_programs dulma-host)
endif()
foreach(program IN LISTS dulma_installed_programs)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES completions/dulma-api.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME dulma-api)
# zsh reads share/zsh/site-functions, but Debian's zsh reads the completions of packages
# installed under /usr from share/zsh/vendor-completions: the package install says so.
install(CODE [[
  if(NOT DEFINED dulma_zsh_completions)
    set(dulma_zsh_completions site-functions)
  endif()
]])
install(FILES completions/_dulma-api
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/\${dulma_zsh_completions})
install(FILES completions/dulma-api.fish
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)

set(DULMA_PACKAGE_MAINTAINER "dulma-api maintainers <maintainers@dulma-api.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dulma-api)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_CUSTOM_INSTALL_VARIABLES dulma_zsh_completions=vendor-completions)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DULMA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Runtime dependencies come from the libraries the binaries really load.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary line first; this is the long description after it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "dulma-api works on files through the safe file API of a DULMA
host: write, edit, restore, search and read files, list the changelog
of changes and check the connection, one HTTP request per run. It runs
in a DULMA terminal's home directory and reads its credentials from
WHOAMI.md there. It loads no library but the C library.")
if(TARGET dulma-host)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "
.
The package also holds dulma-host, a small local stand-in host that
serves the same API for one folder on loopback, to try the tool or to
test against it.")
endif()
include(CPack)
