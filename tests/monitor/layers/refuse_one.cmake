# cmake -DMONITOR=<monitor folder> -DSOURCE=<file> -P refuse_one.cmake
include(${MONITOR}/CoreIncludes.cmake)
bytewell_refuse_window_includes(${SOURCE})
