# Runs at install time: the link P/bin/Zelkor and the desktop entry whose Exec line names it.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(CMAKE_INSTALL_PREFIX MATCHES "[\r\n]")
  message(FATAL_ERROR "The install prefix holds a line break: no desktop entry can name it")
endif()

# Relative, so the tree may move; /proc/self/exe still gives the program folder.
file(MAKE_DIRECTORY "${root}/bin")
file(CREATE_LINK "../lib/zelkor/Zelkor" "${root}/bin/Zelkor" SYMBOLIC)
message(STATUS "Installing: ${root}/bin/Zelkor -> ../lib/zelkor/Zelkor")

# The Exec value: quoted when the path holds a character the desktop entry reserves, with the quoting's
# own escapes, then the escapes of the file's string values and the field-code percent.
set(exe "${CMAKE_INSTALL_PREFIX}/bin/Zelkor")
if(exe MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exe "${exe}")
  set(exe "\"${exe}\"")
endif()
string(REPLACE "\\" "\\\\" exe "${exe}")
string(REPLACE "%" "%%" ZK_EXEC "${exe}")
set(entry "${root}/share/applications/${ZK_APP_ID}.desktop")
configure_file("${ZK_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
message(STATUS "Installing: ${entry}")
