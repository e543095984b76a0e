#pragma once

/// Makes a crash (a bad memory access, an abort, a stack overflow) end the process with
/// status 1 and a diagnostic, so that callers only ever see 0 or 1.
void install_crash_guard();
