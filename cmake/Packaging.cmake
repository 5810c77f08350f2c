# `cpack -G DEB` in the build tree: a Debian package of everything `cmake --install` puts in
# place, under /usr. Its dependencies on shared libraries are read from the programs and modules
# themselves (dpkg-shlibdeps); what they load without linking is named below.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "ordane")
set(CPACK_PACKAGE_VENDOR "Norv")
set(CPACK_PACKAGE_CONTACT "Norv <ordane@norv.so>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for Git repositories")
set(CPACK_PACKAGE_DESCRIPTION
  "Ordane shows a Git repository's changes with their diffs, its history with the lane graph, and
its branches, tags, stashes and remotes; it stages, unstages and discards files or single hunks,
commits, manages branches and stashes, and fetches, pulls and pushes over SSH and HTTPS.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "vcs")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://norv.so/ordane")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fonts the window draws with are found through fontconfig, not linked; the Wayland
# platform is a Qt plugin, loaded when the desktop is a Wayland one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-inter, fonts-jetbrains-mono, fonts-dejavu-core, fonts-symbola")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, git")
include(CPack)
