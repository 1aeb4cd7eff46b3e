# trevolan_add_tests(LIBS <libs...>): one test executable per *_test.cpp in the current folder, named
# test_<folder>_<file>, each discovered by CTest.
function(trevolan_add_tests)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${name})
    set(exe test_${folder}_${name})
    add_executable(${exe} ${src} ${support})
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE TREVOLAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                              TREVOLAN_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
                         ENVIRONMENT "TREVOLAN_DEPLOYMENT=${TREVOLAN_DEPLOYMENT_DEFAULT}")
  endforeach()
endfunction()
