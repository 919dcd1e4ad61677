# Run paths of everything we link; see the root CMakeLists.txt for why the build tree uses them too.
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH ON)
# Programs (bin/) and test programs (tests/) sit one level below the prefix, like the library folder.
file(RELATIVE_PATH tavi_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${tavi_bin_to_lib}")
unset(tavi_bin_to_lib)
