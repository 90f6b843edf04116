#pragma once

// The editor's preferences: the undo history, the resize filter and the
// magic wand.
struct EditingSettings {
  int UndoBufferSize = 15;
  int ResizeFilter2 = 9;
  int WandTolerance = 15;
  int WandMode = 0;

  bool operator==(const EditingSettings &) const = default;
};

// How pictures are saved.
struct SavingSettings {
  bool AutoSaveImages = true;
  int DefaultJpegQuality = 80;

  bool operator==(const SavingSettings &) const = default;
};
