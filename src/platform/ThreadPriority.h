#pragma once

// Lets the calling thread give way to the rest of the program: work the
// user is not looking at (thumbnails of a folder's far end) must not slow
// the picture being opened or the window's painting. Lasting for the
// thread's life: an unprivileged process cannot raise a priority again, so
// it is for threads that only ever do such work.
void LowerCurrentThreadPriority();
