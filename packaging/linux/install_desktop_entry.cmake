# Writes the menu entry at install time, with the command of this prefix
# (VELTRA_DESKTOP_TEMPLATE is set by the install rules before this runs).

set(_command "${CMAKE_INSTALL_PREFIX}/bin/veltramonde")
# The Exec key: one quoted argument, `"`, `` ` ``, `$` and `\` escaped inside
# the quotes, then the entry's own string escapes (`\` doubled, `%` as `%%`).
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" _quoted "${_command}")
set(VELTRA_EXEC "\"${_quoted}\"")
string(REPLACE "\\" "\\\\" VELTRA_EXEC "${VELTRA_EXEC}")
string(REPLACE "%" "%%" VELTRA_EXEC "${VELTRA_EXEC}")

set(_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/veltramonde.desktop")
message(STATUS "Installing: ${_entry}")
configure_file("${VELTRA_DESKTOP_TEMPLATE}" "${_entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_entry}")
