# The installed layout, which the build tree mirrors (so that the tool and the frei0r module find
# their parts the same way in both): <prefix>/bin/tintwell, the effect bundle and kernel library in
# <prefix>/lib/tintwell, the frei0r module in <prefix>/lib/frei0r-1 (adapters/frei0r), the OpenFX
# bundle in <prefix>/OFX/Plugins (adapters/ofx). Paths are relative to the prefix, so the Debian
# package and any prefix get the same tree.
set_target_properties(Tintwell tintwell_kernel PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/tintwell)
install(TARGETS Tintwell tintwell_kernel LIBRARY DESTINATION lib/tintwell)

# The Slurm job script is data for sbatch, not a command: it runs `tintwell` from PATH.
install(PROGRAMS scripts/farm-grade.sbatch DESTINATION share/tintwell)
install(FILES README.md DESTINATION share/doc/tintwell)

# The Debian package (scripts/package): the same install rules under /usr. Its dependencies are
# worked out by dpkg-shlibdeps from the libraries the installed binaries link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tintwell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Pellmoor Labs <tintwell@pellmoor.example>")
set(CPACK_PACKAGE_VENDOR "Pellmoor Labs")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "film-emulation colour grading for video (tool, frei0r and OpenFX)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "film-emulation colour grading for video (tool, frei0r and OpenFX)
 Tintwell grades pictures through a chain of film-emulation LUTs and
 colour controls. The package holds the tintwell command-line tool
 (grading image files and sequences, baking LUTs, look documents),
 a frei0r filter for FFmpeg, MLT (Kdenlive, Shotcut) and GStreamer,
 and an OpenFX plug-in.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tintwell.pellmoor.example")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
