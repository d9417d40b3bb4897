// The operations the model's equations use beyond arithmetic, for plain
// doubles. The lane engine's vector types (several instances side by side)
// provide the same functions, so that one source serves both: a choice
// between two values (Select), a choice between two computations (Choose,
// which computes only the one it takes when it can) and the flags of the
// work memory.
#pragma once

#include <cstdint>

namespace kivra::internal {

inline double Select(bool take, double a, double b) { return take ? a : b; }
inline uint32_t Select(bool take, uint32_t a, uint32_t b) { return take ? a : b; }

// a(true) when take, else b(true); the argument tells a computation for
// which instances its effects (such as search hints) count.
template <typename A, typename B>
[[gnu::always_inline]] inline auto Choose(bool take, A&& a, B&& b) {
  return take ? a(true) : b(true);
}

inline bool IsSet(int32_t flag) { return flag != 0; }
inline void SetFlag(int32_t& flag, bool on) { flag = on ? 1 : 0; }

}  // namespace kivra::internal
