# Build settings shared by every target of this project (libraries, tests, tools, benchmarks,
# fuzz targets). Call morplmre_target_defaults(<target>) right after creating a target. They
# are target properties, so that a project that adds this one as a subdirectory keeps its own.

function(morplmre_target_defaults target)
  # Headers of the libraries need C++17 from whoever includes them.
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    target_compile_features(${target} PRIVATE cxx_std_17)
  else()
    target_compile_features(${target} PUBLIC cxx_std_17)
  endif()
  if(MORPLMRE_LTO_SUPPORTED)
    set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_EXTENSIONS OFF
    POSITION_INDEPENDENT_CODE ON
    # Every symbol is hidden unless an export macro says otherwise.
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall -Wextra>
    $<$<AND:$<BOOL:${MORPLMRE_WARNINGS_AS_ERRORS}>,$<CXX_COMPILER_ID:GNU,Clang,AppleClang>>:-Werror>
    # Calls between our own exported functions bind locally; nothing may interpose them.
    $<$<CXX_COMPILER_ID:GNU>:-fno-semantic-interposition>)
endfunction()
