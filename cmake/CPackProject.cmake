# Read by cpack before it builds the packages. Each package's description
# opens with its own summary line; without this, CPack's DEB generator would
# put the project's one summary above both.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
