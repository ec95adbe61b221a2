# The warnings of the project's own targets; errors with VW_WERROR (the
# scripts and CI turn it on; a build with another compiler may warn where
# ours does not, and should still build).
function(vw_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    $<$<BOOL:${VW_WERROR}>:-Werror>
    # GCC 12 reports std::string's own copies as overlapping at -O3 (a known
    # false positive of its -Wrestrict); it says nothing about our code.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
endfunction()
