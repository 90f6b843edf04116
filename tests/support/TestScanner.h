#pragma once

// Points SANE at its test backend alone, scanning small pictures (25 dpi),
// in colour when `colour`, else in the backend's own mode. SANE reads
// SANE_CONFIG_DIR once per process, so the folder outlives the test.
void UseTestScanner(bool colour);
