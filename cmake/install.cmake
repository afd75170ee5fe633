# Setting up and installing: the checks of scripts/setup.sh.
if(TF_BUILD_TESTS)
  add_test(NAME scripts.setup COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/setup_test.sh ${CMAKE_SOURCE_DIR})
endif()
