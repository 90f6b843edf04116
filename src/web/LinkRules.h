#pragma once

#include "web/HarvestQueues.h"
#include "web/WWWSettings.h"

#include <QString>

#include <memory>
#include <vector>

class HtmlDocument;

// A profile's page or picture mask: "*" any run of characters, "?" one
// character, "[a-f]" or "[xyz]" one of a set, "[!...]" one outside it,
// whole text, ignoring letter case. Matching remembers only the latest "*",
// so it takes at most mask × text steps whatever the mask.
class WildcardMask {
public:
  // False (and the mask matches everything) for a mask with an unclosed "[".
  bool Compile(const QString &mask);
  bool Matches(const QString &text) const;

private:
  struct Token {
    enum Kind { Literal, Any, Star, Set };
    explicit Token(Kind k, uint c = 0) : kind(k), character(c) {}
    Kind kind;
    uint character;
    bool negated = false;
    std::vector<std::pair<uint, uint>> ranges;
    bool Accepts(uint c) const;
  };
  std::vector<Token> tokens_{Token{Token::Star}};
};

// The text between the first "'" and the next one; empty when there are
// fewer than two.
QString QuotedPart(const QString &text);
// A link as found on a page, resolved against base, with blanks as "%20"
// and "&amp;" as "&", without its fragment (the server never sees it).
QString ResolveLink(const QString &base, const QString &reference);
// The address a response came from, for judging its links: its own scheme
// kept, that scheme's default port left out.
QString FinalAddress(const QString &url);

// The spider's rules for which links it follows and which pictures it
// queues, and the walk over a page that applies them.
class LinkRules {
public:
  // A site-wide crawl is always a same-site crawl.
  LinkRules(const TWWWSettings &settings, std::shared_ptr<HarvestQueues> queues);

  const TWWWSettings &Settings() const { return settings_; }
  bool IsPageLinkWanted(const QString &url, const QString &base, int hop) const;
  bool IsImageLinkWanted(const QString &url) const;
  // Takes the page and picture links of every element of page, each
  // element before its children; an element's link is the target of the
  // pictures inside it.
  void ParseNode(const QString &base, const HtmlDocument &page, const QString &target, int hop) const;

private:
  void TakeElementLinks(const QString &base, const QString &imageValue, const QString &pageValue,
                        const QString &scriptValue, const QString &target, int hop,
                        QString &pageReference) const;

  TWWWSettings settings_;
  std::shared_ptr<HarvestQueues> queues_;
  WildcardMask pageMask_;
  WildcardMask imageMask_;
};
