# Run at install time (see data/CMakeLists.txt): writes the desktop entry with the installed binary's
# absolute path, so that the menu starts Velkora even when the prefix's bin/ is not on the session's
# PATH (Debian adds ~/.local/bin to it only at a login after that folder exists).
# In: VELKORA_DESKTOP_IN, VELKORA_DESKTOP_OUT, VELKORA_BINDIR, and CMAKE_INSTALL_PREFIX as the install sets it.
get_filename_component(binary "${VELKORA_BINDIR}/velkora" ABSOLUTE BASE_DIR "${CMAKE_INSTALL_PREFIX}")
# The Exec key's quoting: inside double quotes a quote, backquote or dollar takes a backslash, which the
# key's value escapes once more; a percent sign is doubled. (A CMake path holds no backslash.)
foreach(special [["]] [[`]] [[$]])
    string(REPLACE "${special}" "\\\\${special}" binary "${binary}")
endforeach()
string(REPLACE "%" "%%" binary "${binary}")
set(VELKORA_DESKTOP_EXEC "\"${binary}\"")
configure_file("${VELKORA_DESKTOP_IN}" "${VELKORA_DESKTOP_OUT}" @ONLY)
