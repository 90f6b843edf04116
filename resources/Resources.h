#pragma once

// Registers the program's resources (":/icons", ":/sounds", ":/help", ...).
// The library is static, so its registration has to be asked for; any code
// that reads a resource may call this, as often as it likes.
void InitResources();
