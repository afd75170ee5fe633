// The wide paths: code for SSE2 or AVX2 beside the plain code that gives the
// same bits and runs on every processor. Every such block in the stand-in
// asks one of these, and nothing else:
//   STANDIN_SSE2_PATHS  SSE2 code, compiled in where the target has SSE2
//                       (every x86-64 build)
//   STANDIN_AVX2_PATHS  AVX2 code, compiled for AVX2 alone and chosen at run
//                       time where the processor has it (x86-64 with GCC or
//                       Clang)
//   STANDIN_SIMD128_PATHS  WebAssembly's 128-bit SIMD, compiled in where the
//                       build targets it (the web page, -msimd128), whose
//                       loader checks that the browser has it
// A build with TF_PLAIN_PATHS defined (the CMake option of that name) has
// none of them and runs the plain paths alone, as an ARM64 build does.
//
// STANDIN_FORCE_INLINE: a small helper inside a hot loop, inlined whatever
// the optimiser's size budget says.
#pragma once

#if defined(__SSE2__) && !defined(TF_PLAIN_PATHS)
#define STANDIN_SSE2_PATHS 1
#endif
#if defined(STANDIN_SSE2_PATHS) && defined(__GNUC__) && defined(__x86_64__)
#define STANDIN_AVX2_PATHS 1
#endif
#if defined(__wasm_simd128__) && !defined(TF_PLAIN_PATHS)
#define STANDIN_SIMD128_PATHS 1
#endif

#if defined(__GNUC__)
#define STANDIN_FORCE_INLINE inline __attribute__((always_inline))
#else
#define STANDIN_FORCE_INLINE inline
#endif
