/*
 * Decides which links a crawl follows and which pictures it fetches, and walks a parsed page to
 * apply those rules. WildcardMask compiles a mask into tokens once and matches case-folded text
 * against them. LinkRules holds the profile's page and picture masks and the shared queues; it
 * rejects addresses the queues already know as done or failed before testing hop count, site, mask
 * and type. ParseNode reads each element's picture, page and quoted-script attributes and passes
 * them to TakeElementLinks. TakeElementLinks queues wanted pages one hop further on and wanted
 * pictures with the target inherited by the element.
 */
#include "web/LinkRules.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "net/HtmlDocument.h"

#include <QUrl>

bool WildcardMask::Token::Accepts(uint c) const {
  switch (kind) {
  case Literal:
    return c == character;
  case Any:
    return true;
  case Star:
    return false;
  case Set:
    break;
  }
  // A set accepts a character inside any of its ranges; "[a-f]" accepts "c", and "[!a-f]" flips
  // that result.
  bool inSet = false;
  for (const auto &[low, high] : ranges) {
    if (c >= low && c <= high) {
      inSet = true;
      break;
    }
  }
  return inSet != negated;
}

bool WildcardMask::Compile(const QString &mask) {
  // Mask and text are both case-folded and split into code points, so letters match in either case
  // and a character outside the basic plane counts as one.
  const QList<uint> pattern = mask.toCaseFolded().toUcs4();
  std::vector<Token> tokens;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const uint c = pattern[i];
    if (c == '*') {
      // Stars in a row collapse into one, so "a**b" compiles like "a*b".
      if (tokens.empty() || tokens.back().kind != Token::Star)
        tokens.push_back(Token{Token::Star});
    } else if (c == '?') {
      tokens.push_back(Token{Token::Any});
    } else if (c == '[') {
      Token set{Token::Set};
      qsizetype j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') {
        set.negated = true;
        ++j;
      }
      bool closed = false;
      for (; j < pattern.size(); ++j) {
        if (pattern[j] == ']') {
          closed = true;
          break;
        }
        uint low = pattern[j];
        uint high = low;
        // A "-" makes a range only when a character other than "]" follows it; "[a-]" holds "a"
        // and "-".
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          high = pattern[j + 2];
          j += 2;
        }
        // A reversed range such as "[f-a]" is stored as a to f.
        set.ranges.emplace_back(std::min(low, high), std::max(low, high));
      }
      if (!closed) {
        tokens_ = {Token{Token::Star}};
        return false;
      }
      tokens.push_back(std::move(set));
      // j points at the "]", and the loop's increment moves past it.
      i = j;
    } else {
      tokens.push_back(Token{Token::Literal, c});
    }
  }
  tokens_ = std::move(tokens);
  return true;
}

bool WildcardMask::Matches(const QString &text) const {
  const QList<uint> name = text.toCaseFolded().toUcs4();
  const qsizetype count = qsizetype(tokens_.size());
  qsizetype p = 0;
  qsizetype t = 0;
  qsizetype starAt = -1;
  qsizetype resumeAt = 0;
  // On a mismatch, matching goes back to the latest star, lets it take one more character, and
  // tries again. For "*b" on "abb": "a" fails, so the star takes it and "b" matches at t=1; the
  // tokens then run out with one "b" left, so the star takes up to t=2 and the last "b" matches.
  while (t < name.size()) {
    if (p < count && tokens_[size_t(p)].kind == Token::Star) {
      starAt = p++;
      resumeAt = t;
    } else if (p < count && tokens_[size_t(p)].Accepts(name[t])) {
      ++p;
      ++t;
    } else if (starAt >= 0) {
      p = starAt + 1;
      t = ++resumeAt;
    } else {
      return false;
    }
  }
  // Stars left at the end match empty text, so "a*" matches "a".
  while (p < count && tokens_[size_t(p)].kind == Token::Star)
    ++p;
  return p == count;
}

QString QuotedPart(const QString &text) {
  // For example, "show('x.html')" gives "x.html".
  const qsizetype first = text.indexOf(QLatin1Char('\''));
  if (first < 0)
    return {};
  const qsizetype second = text.indexOf(QLatin1Char('\''), first + 1);
  if (second < 0)
    return {};
  return text.mid(first + 1, second - first - 1);
}

QString ResolveLink(const QString &base, const QString &reference) {
  QString resolved = ResolveURL(base, reference.trimmed());
  const qsizetype fragment = resolved.indexOf(QLatin1Char('#'));
  if (fragment >= 0)
    resolved.truncate(fragment);
  resolved.replace(QLatin1Char(' '), QLatin1String("%20"));
  // Blanks become "%20" and "&amp;" becomes "&" after the fragment is cut off.
  resolved.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return resolved;
}

QString FinalAddress(const QString &url) {
  QUrl address(url);
  // Text that is no valid URL is returned unchanged.
  if (!address.isValid())
    return url;
  const QString scheme = address.scheme().toLower();
  if ((scheme == QLatin1String("http") && address.port() == 80) ||
      (scheme == QLatin1String("https") && address.port() == 443))
    address.setPort(-1);
  return address.toString(QUrl::FullyEncoded);
}

namespace {

bool IsWebLink(const QString &url) {
  return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

LinkRules::LinkRules(const TWWWSettings &settings, std::shared_ptr<HarvestQueues> queues)
    : settings_(settings), queues_(std::move(queues)) {
  if (settings_.CheckEntireWebSite)
    settings_.SameWebSite = true;
  // A mask with an unclosed "[" falls back to "*".
  if (!pageMask_.Compile(settings_.PageMask))
    pageMask_.Compile(QStringLiteral("*"));
  if (!imageMask_.Compile(settings_.ImageMask))
    imageMask_.Compile(QStringLiteral("*"));
}

bool LinkRules::IsPageLinkWanted(const QString &url, const QString &base, int hop) const {
  if (url.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
    return false;
  // Only what the client can fetch: no script, news or ftp links.
  if (!IsWebLink(url))
    return false;
  // Addresses already visited or failed are rejected before the hop, site and mask tests.
  if (queues_->IsPageVisited(url) || queues_->IsFailed(url))
    return false;
  // The hop limit does not apply to a site-wide crawl; otherwise, with MaxHopCount 2, hop 3 is
  // rejected.
  if (!settings_.CheckEntireWebSite && settings_.MaxHopCount < hop)
    return false;
  if (settings_.SameWebSite && !IsSameWebSite(url, base))
    return false;
  return pageMask_.Matches(url);
}

bool LinkRules::IsImageLinkWanted(const QString &url) const {
  if (!IsWebLink(url))
    return false;
  if (queues_->IsImageQueuedOrDone(url) || queues_->IsFailed(url))
    return false;
  // A picture must also pass the profile's file type filter.
  return imageMask_.Matches(url) && TypeFilterMatches(url, settings_.FileTypeFilter, true);
}

void LinkRules::TakeElementLinks(const QString &base, const QString &imageValue, const QString &pageValue,
                                 const QString &scriptValue, const QString &target, int hop,
                                 QString &pageReference) const {
  // The quoted text from a script call may name a page or a picture, so it is tested as both.
  if (!scriptValue.isEmpty()) {
    const QString script = ResolveLink(base, scriptValue);
    if (IsSupportedImageFile(URLFileName(script)) && IsImageLinkWanted(script))
      queues_->AddImage(script, base, target);
    if (IsPageLinkWanted(script, base, hop + 1))
      queues_->AddPage(script, base, hop + 1);
  }
  QString image = imageValue;
  if (!pageValue.isEmpty()) {
    // pageReference is also an output: ParseNode makes it the target for this element's children.
    pageReference = ResolveLink(base, pageValue);
    // A link straight to a picture is a picture too.
    if (IsSupportedImageFile(URLFileName(pageReference)))
      image = pageValue;
  }
  if (!pageReference.isEmpty() && IsPageLinkWanted(pageReference, base, hop + 1))
    queues_->AddPage(pageReference, base, hop + 1);
  if (!image.isEmpty()) {
    const QString resolved = ResolveLink(base, image);
    if (IsImageLinkWanted(resolved))
      queues_->AddImage(resolved, base, target);
  }
}

void LinkRules::ParseNode(const QString &base, const HtmlDocument &page, const QString &target,
                          int hop) const {
  const std::vector<HtmlDocument::Element> &elements = page.Elements();
  // The target each element hands to its children, by element index; the
  // elements come in document order, each after its parent.
  std::vector<QString> childTargets(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    const HtmlDocument::Element &element = elements[i];
    // A parent index that is not earlier in the list falls back to the target ParseNode was given.
    const QString &inherited =
        element.parent >= 0 && size_t(element.parent) < i ? childTargets[size_t(element.parent)] : target;
    const QString &name = element.name;
    QString imageValue;
    QString pageValue;
    QString scriptValue;
    if (name == QLatin1String("img") || name == QLatin1String("input")) {
      imageValue = HtmlDocument::Attribute(element, QStringLiteral("src")).trimmed();
    } else if (name == QLatin1String("body") || name == QLatin1String("td") || name == QLatin1String("th")) {
      imageValue = HtmlDocument::Attribute(element, QStringLiteral("background")).trimmed();
    } else if (name == QLatin1String("frame") || name == QLatin1String("iframe")) {
      pageValue = HtmlDocument::Attribute(element, QStringLiteral("src")).trimmed();
    } else if (name == QLatin1String("a") || name == QLatin1String("area")) {
      pageValue = HtmlDocument::Attribute(element, QStringLiteral("href")).trimmed();
      // For "a" and "area", the quoted part of href is tried first, then that of onclick.
      scriptValue = QuotedPart(pageValue).trimmed();
      if (scriptValue.isEmpty())
        scriptValue = QuotedPart(HtmlDocument::Attribute(element, QStringLiteral("onclick"))).trimmed();
    }
    QString pageReference;
    if (!imageValue.isEmpty() || !pageValue.isEmpty() || !scriptValue.isEmpty())
      TakeElementLinks(base, imageValue, pageValue, scriptValue, inherited, hop, pageReference);
    // An element with no page link passes its inherited target on unchanged.
    childTargets[i] = pageReference.isEmpty() ? inherited : pageReference;
  }
}
