# trevolan_add_tests(LIBS <libs...> [LONG <names...>] [SERIAL <names...>]): one test executable per *_test.cpp in the current folder,
# named test_<folder>_<file>, each discovered by CTest. The files named under LONG (without _test.cpp) run
# whole processes for minutes and get a longer limit.
function(trevolan_add_tests)
  cmake_parse_arguments(T "" "" "LIBS;LONG;SERIAL" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  # Support code is compiled once per folder and its objects linked whole into every test of it, so that
  # definitions nothing references (sanitizer suppressions) still take effect.
  set(support_lib "")
  if(support)
    set(support_lib testsupport_${folder})
    add_library(${support_lib} OBJECT ${support})
    target_include_directories(${support_lib} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${support_lib} PUBLIC ${T_LIBS} GTest::gtest GTest::gmock)
    target_compile_definitions(${support_lib} PUBLIC TREVOLAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                     TREVOLAN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endif()
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${name})
    set(exe test_${folder}_${name})
    add_executable(${exe} ${src})
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${support_lib} ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE TREVOLAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                              TREVOLAN_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set(timeout 120)
    if(name IN_LIST T_LONG)
      set(timeout 600)
    endif()
    # SERIAL: tests that drive a desktop through other processes run alone, not beside other tests' load.
    set(serial FALSE)
    if(name IN_LIST T_SERIAL)
      set(serial TRUE)
    endif()
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout} RUN_SERIAL ${serial}
                         ENVIRONMENT "TREVOLAN_DEPLOYMENT=${TREVOLAN_DEPLOYMENT_DEFAULT}")
  endforeach()
endfunction()
