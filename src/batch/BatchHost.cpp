/*
 * Applies the wizards' shared entry rule: each refusal returns false with entry left cleared;
 * otherwise entry gets the current view's folder and selection, or else the shown file.
 */
#include "batch/BatchHost.h"

bool CollectWizardEntry(BatchHost &host, bool refuseWebFolders, WizardEntry &entry) {
  entry = {};
  if (host.IsSlideShowRunning())
    return false;
  if (refuseWebFolders && host.HasCurrentFolderView() && host.IsCurrentFolderWeb())
    return false;
  if (host.CheckSaveBeforeLeaving() == LeaveDecision::Abandon)
    return false;
  if (host.HasCurrentFolderView()) {
    const QStringList names = host.SelectedNames();
    if (!names.isEmpty()) {
      entry.folder = host.CurrentFolderPath();
      entry.names = names;
    }
  } else {
    entry.file = host.ShownImageFile();
  }
  return true;
}
