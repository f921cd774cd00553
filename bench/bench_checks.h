// A benchmark whose steps fail measures nothing: each step's result code is checked, and a
// failure stops the program with the step named.
#ifndef DBC_BENCH_BENCH_CHECKS_H_
#define DBC_BENCH_BENCH_CHECKS_H_

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

namespace bench {

inline void Must(int32_t code, const char* step) {
  if (code == 0) return;
  fprintf(stderr, "benchmark step failed: %s answered %d\n", step, static_cast<int>(code));
  exit(1);
}

}  // namespace bench

#endif  // DBC_BENCH_BENCH_CHECKS_H_
