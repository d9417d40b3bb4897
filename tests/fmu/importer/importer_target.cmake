# Defines fmu_importer_tests (included by tests/fmu for Linux, added as a
# directory by the Windows cross-build). The importer: loads an unpacked FMU's binary by path, resolves its FMI
# functions and runs the scenarios against the host exports. The same
# sources are built for Linux and cross-built for Windows (run under Wine).
if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT TARGET GTest::gtest)
  # GoogleTest from Debian's sources, built with the cross compiler.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

add_executable(fmu_importer_tests
  ${CMAKE_CURRENT_LIST_DIR}/importer_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/importer_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/description_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imported_fmu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports_reference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_reference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cell_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/binary_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bit_identity_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stepping_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_machine_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instances_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ranges_test.cpp
  ${PROJECT_SOURCE_DIR}/tools/kivra-host/dynamic_library.cpp
  ${PROJECT_SOURCE_DIR}/tools/kivra-host/program_path.cpp
)
target_include_directories(fmu_importer_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/tools/kivra-host)
# The C API's declarations give the types of the functions it resolves by name.
target_compile_definitions(fmu_importer_tests PRIVATE KIVRA_STATIC)
target_link_libraries(fmu_importer_tests PRIVATE GTest::gtest ${CMAKE_DL_LIBS})
set_target_properties(fmu_importer_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fmu)
if(WIN32)
  target_link_options(fmu_importer_tests PRIVATE -static -static-libgcc -static-libstdc++)
endif()
