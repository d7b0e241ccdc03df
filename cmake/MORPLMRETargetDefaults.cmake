# Build settings shared by every target of this project (libraries, tests, tools, benchmarks,
# fuzz targets). Call morplmre_target_defaults(<target>) right after creating a target.

function(morplmre_target_defaults target)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall -Wextra>
    $<$<AND:$<BOOL:${MORPLMRE_WARNINGS_AS_ERRORS}>,$<CXX_COMPILER_ID:GNU,Clang,AppleClang>>:-Werror>
    # Calls between our own exported functions bind locally; nothing may interpose them.
    $<$<CXX_COMPILER_ID:GNU>:-fno-semantic-interposition>)
endfunction()
