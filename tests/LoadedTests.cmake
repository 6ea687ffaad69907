# Read by CTest after the shell tests are listed. The tests that keep every
# core busy run alone: beside other tests their load would be the others'
# (a program started beside them may not reach its fresh X server), and
# several of them at once would load the machine several times over.
foreach(name IN LISTS tabloom_shell_tests_TESTS)
  if(name MATCHES "BurstOfEndSignals|ZRHomeFlowFrozenDisplay|ZRHomeFlowLoadedEnd")
    set_tests_properties("${name}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
