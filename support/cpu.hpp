#pragma once

/// Whether this processor runs AVX2 code: the wide paths are chosen by it at run time,
/// so one file runs on every x86-64 (and on other processors takes the portable path).
/// Looked up once per run; callers on a hot path still take the answer once, not per step.
bool cpu_has_avx2();
