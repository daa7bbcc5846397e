# Files that take the parser to its bounds (a million shared objects, 100 MB): half a minute under
# the sanitizers alone, nine times that beside busy programs.
set_tests_properties(cf_test_plist_badinput PROPERTIES TIMEOUT 1200 COST 1200)
