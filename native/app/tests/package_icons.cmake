# The committed icon files are what the tool makes from the window icon today:
# a changed icon drawing without new files (or a hand-edited file) fails here.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${TOOL} ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "write_icons failed: ${result}")
endif()
foreach(name 32x32.png 128x128.png 128x128@2x.png icon.ico)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED}/${name} ${OUT}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "icons/${name} differs from the window icon's; run scripts/make-icons")
  endif()
endforeach()
