# Installs the desktop entry and the icon into a fresh prefix and checks what a Linux desktop
# reads: the entry's keys, its program path under that prefix, and the icon in the hicolor theme.
# -DBINARY_DIR=<build folder> -DPREFIX=<empty folder>
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --component desktop_entry --prefix ${PREFIX}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(entry ${PREFIX}/share/applications/plenora.desktop)
if(NOT EXISTS ${entry})
  message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
file(STRINGS ${entry} lines)
foreach(expected "[Desktop Entry]" "Type=Application" "Name=Plenora" "Exec=${PREFIX}/bin/Plenora" "Icon=plenora"
                 "Terminal=false")
  list(FIND lines "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${entry} lacks the line ${expected}: ${lines}")
  endif()
endforeach()
set(icon ${PREFIX}/share/icons/hicolor/256x256/apps/plenora.png)
if(NOT EXISTS ${icon})
  message(FATAL_ERROR "no icon at ${icon}")
endif()
file(READ ${icon} head LIMIT 24 HEX)
# PNG signature, then the IHDR width and height: 256 x 256
if(NOT head MATCHES "^89504e470d0a1a0a0000000d4948445200000100" OR NOT head MATCHES "00000100$")
  message(FATAL_ERROR "the icon is not a 256x256 PNG: ${head}")
endif()
