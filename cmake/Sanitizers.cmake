# VESK_SANITIZER: none, address (ASan with UBSan) or thread (TSan).
set(VESK_SANITIZER "none" CACHE STRING "Sanitizer build: none, address or thread")
set_property(CACHE VESK_SANITIZER PROPERTY STRINGS none address thread)

if(VESK_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The instrumentation misleads GCC's flow analysis into false "may be used uninitialized"
  # reports (in libstdc++'s <regex>, for one); the plain build keeps that warning.
  add_compile_options(-Wno-maybe-uninitialized)
elseif(VESK_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VESK_SANITIZER STREQUAL "none")
  message(FATAL_ERROR "VESK_SANITIZER must be none, address or thread")
endif()

if(NOT VESK_SANITIZER STREQUAL "none")
  # Line tables are enough for the reports, and -O1 is what the sanitizers are tuned for;
  # both keep these builds quick.
  add_compile_options(-O1 -g1)
  # The tests run these builds: their assertions are active, whatever the build type says.
  add_compile_options(-UNDEBUG)
endif()
