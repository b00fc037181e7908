# Configures the project with every oracle library hidden (giflib and libpng disabled, pkg-config
# looking in an empty folder) and checks the outcome. The work folder is kept, so later runs skip the
# compiler checks.
file(MAKE_DIRECTORY ${WORK}/empty-pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${WORK}/empty-pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC}
          -DCMAKE_CXX_COMPILER=${CXX} -DZK_TESTS=ON -DZK_BENCH=OFF -DZK_REQUIRE_ORACLES=ON
          -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "the configure passed without its oracle libraries:\n${out}")
endif()
foreach(name "giflib not found" "libpng not found" "libgsf-1 not found")
  string(FIND "${out}" "${name}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the configure's errors do not name ${name}:\n${out}")
  endif()
endforeach()
