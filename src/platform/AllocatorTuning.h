#pragma once

// Tunes the C library's allocator for a program that reads and decodes
// picture after picture: buffers of a few megabytes (a photograph's bytes,
// a decoded thumbnail-sized picture) are reused rather than handed back to
// the system and faulted in afresh each time, which cost a few per cent of
// the time of making a folder's thumbnails. Whole decoded photographs, tens
// of megabytes, are still returned as soon as they are freed. Called once,
// first thing in main().
void TuneAllocatorForPictures();
