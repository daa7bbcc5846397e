# Two libraries that each link Core Foundation: the program that links both sees one copy.
foreach(probe A B)
  add_library(cf_shared_object_probe_${probe} SHARED shared_object_probe.cpp)
  target_compile_definitions(cf_shared_object_probe_${probe} PRIVATE PROBE_PREFIX=Probe${probe})
  target_link_libraries(cf_shared_object_probe_${probe} PRIVATE CoreFoundation)
  target_link_libraries(cf_test_shared_object PRIVATE cf_shared_object_probe_${probe})
endforeach()
