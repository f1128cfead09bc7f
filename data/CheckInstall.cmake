# Installs the build into PREFIX and checks that the program, its menu entry,
# its icons and its metainfo are where a Linux desktop finds them.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/vantoril
             share/applications/org.vantoril.Vantoril.desktop
             share/icons/hicolor/scalable/apps/org.vantoril.Vantoril.svg
             share/icons/hicolor/32x32/apps/org.vantoril.Vantoril.png
             share/icons/hicolor/64x64/apps/org.vantoril.Vantoril.png
             share/icons/hicolor/128x128/apps/org.vantoril.Vantoril.png
             share/metainfo/org.vantoril.Vantoril.metainfo.xml)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
