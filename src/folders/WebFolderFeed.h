#pragma once

// What fills a web folder view with its downloads. The folder layer knows
// nothing of the web: the main window makes the feed and hands it to the
// view, which owns it from then on. The pause button pauses it, closing the
// view stops it, and destroying the view lets it go before the download
// folder is removed.
class WebFolderFeed {
public:
  virtual ~WebFolderFeed() = default;
  virtual void SetPaused(bool paused) = 0;
  // No download or notification follows, not even one already under way.
  virtual void Stop() = 0;
};
