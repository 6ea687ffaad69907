# The tests that keep every CPU busy (test::BusyCores), by a piece of the
# names CTest gives them. Read twice: by tests/CMakeLists.txt for the list
# alone (BusyCores fails a test not named here), and by CTest once every
# test program's tests are listed, to mark them. They run alone: beside
# other tests their load would be the others' (a program started beside
# them may not reach its fresh X server), and several of them at once would
# load the machine several times over.
set(tabloom_loaded_tests BurstOfEndSignals FirstFrameLoaded OnABusyMachine ZRHomeFlowFrozenDisplay ZRHomeFlowLoadedEnd SingleCopyLoaded MainWindowRace BusyCores.)
if(tabloom_loaded_tests_only)
  return()
endif()

get_cmake_property(variables VARIABLES)
foreach(list IN LISTS variables)
  if(NOT list MATCHES "^tabloom_.*_tests_TESTS$")
    continue()
  endif()
  foreach(name IN LISTS ${list})
    foreach(piece IN LISTS tabloom_loaded_tests)
      string(FIND "${name}" "${piece}" at)
      if(at GREATER -1)
        set_tests_properties("${name}" PROPERTIES RUN_SERIAL TRUE)
      endif()
    endforeach()
  endforeach()
endforeach()
