/*
 * Parses HTML with Gumbo into a flat list of elements. Parse converts Latin-1 family text to UTF-8
 * and caps nesting by inserting closing tags into the raw text. It then walks the tree depth
 * first, storing each element's lowercase name, attributes, parent index and depth, and gathering
 * the first title's text. The lookups read from that list.
 */
#include "net/HtmlDocument.h"

#include <gumbo.h>

#include <memory>
#include <utility>

namespace {

QString ElementName(const GumboElement &element) {
  if (element.tag != GUMBO_TAG_UNKNOWN)
    return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
  // For tags Gumbo does not know, gumbo_tag_from_original_text trims the original text, such as
  // "<my-tag a=1>", down to the bare name.
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

QByteArray AsUtf8(const QByteArray &html, const QString &charset) {
  const QString name = charset.trimmed().toLower();
  // Only these single-byte names are converted, byte for byte through Latin-1; any other charset,
  // UTF-8 included, passes through as it stands.
  if (name == QLatin1String("iso-8859-1") || name == QLatin1String("latin1") ||
      name == QLatin1String("latin-1") || name == QLatin1String("windows-1252") ||
      name == QLatin1String("us-ascii") || name == QLatin1String("iso-8859-15"))
    return QString::fromLatin1(html).toUtf8();
  return html;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == ':';
}

bool IsVoidElement(const QByteArray &name) {
  static const char *const names[] = {"area",  "base",  "basefont", "bgsound", "br",    "col",    "embed",
                                      "frame", "hr",    "image",    "img",     "input", "keygen", "link",
                                      "meta",  "param", "source",   "track",   "wbr"};
  for (const char *candidate : names) {
    if (name == candidate)
      return true;
  }
  return false;
}

bool IsRawTextElement(const QByteArray &name) {
  return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp" ||
         name == "plaintext";
}

// Browsers stop nesting at 512 levels: deeper elements become siblings.
// The parser's cost grows with the square of the depth and its clean-up
// recurses, so a hostile page nested many thousands deep would stall or
// crash a thread. Every element that would open below this depth is closed
// at once: it stays in the tree with its attributes, flattened.
constexpr qsizetype kMaxNesting = 512;

// Scans tag by tag with a stack of open element names. Comments, declarations, void and
// self-closing elements, and the content of raw-text elements are stepped over without touching
// the stack. A closing tag pops back to the nearest open element of its name and is ignored if
// none matches. At depth 512, "</name>" is written right after the opening tag's '>'. Input that
// needs no change is returned as it is.
QByteArray LimitNesting(const QByteArray &html) {
  QByteArray out;
  std::vector<QByteArray> open;
  const qsizetype size = html.size();
  qsizetype copied = 0;
  qsizetype i = 0;
  const auto find = [&](const char *needle, qsizetype from) {
    const qsizetype at = html.indexOf(needle, from);
    return at < 0 ? size : at;
  };
  while (i < size) {
    const qsizetype lt = html.indexOf('<', i);
    if (lt < 0 || lt + 1 >= size)
      break;
    i = lt + 1;
    const char next = html.at(i);
    if (next == '!') {
      i = html.mid(i, 3) == "!--" ? find("-->", i) : find(">", i);
      continue;
    }
    const bool closing = next == '/';
    qsizetype nameStart = closing ? i + 1 : i;
    qsizetype nameEnd = nameStart;
    while (nameEnd < size && IsNameChar(html.at(nameEnd)))
      ++nameEnd;
    // A '<' that no name follows, as in "a < b", is plain text.
    if (nameEnd == nameStart)
      continue;
    const QByteArray name = html.mid(nameStart, nameEnd - nameStart).toLower();
    const qsizetype gt = find(">", nameEnd);
    i = gt;
    if (closing) {
      for (qsizetype depth = qsizetype(open.size()); depth > 0; --depth) {
        if (open[size_t(depth - 1)] == name) {
          open.resize(size_t(depth - 1));
          break;
        }
      }
      continue;
    }
    if (IsVoidElement(name) || (gt < size && html.at(gt - 1) == '/'))
      continue;
    if (IsRawTextElement(name)) {
      // Skips to the close tag, so markup-like text inside a script or title is not counted.
      const qsizetype end = html.indexOf("</" + name, gt);
      i = end < 0 ? size : end;
      continue;
    }
    if (qsizetype(open.size()) < kMaxNesting) {
      open.push_back(name);
      continue;
    }
    // An opening tag with no '>' ends the scan; the rest is copied unchanged.
    if (gt >= size)
      break;
    // Copies everything up to and including the '>' and then closes the element; the 513th nested
    // "<div>" becomes "<div></div>", and what follows lands in its parent.
    out.append(html.constData() + copied, gt + 1 - copied);
    out.append("</" + name + ">");
    copied = gt + 1;
  }
  if (copied == 0)
    return html;
  out.append(html.constData() + copied, size - copied);
  return out;
}

struct GumboOutputDeleter {
  void operator()(GumboOutput *output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

} // namespace

HtmlDocument HtmlDocument::Parse(const QByteArray &html, const QString &charset) {
  HtmlDocument document;
  const QByteArray text = LimitNesting(AsUtf8(html, charset));
  std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, text.constData(), size_t(text.size())));
  if (!output || !output->root)
    return document;

  // Depth first, children in order, with an explicit stack.
  struct Pending {
    const GumboNode *node;
    int parent;
    int depth;
  };
  // Children are pushed last to first, so the first child is popped next. elements_ thus ends up
  // in document order, with each parent before its children, so parent indices always point
  // backwards; the root has parent −1 and depth 0.
  std::vector<Pending> stack{{output->root, -1, 0}};
  bool inTitle = false;
  int titleIndex = -1;
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    const GumboNode *node = pending.node;
    // Only text directly inside the first title element counts.
    if (node->type == GUMBO_NODE_TEXT && titleIndex >= 0 && pending.parent == titleIndex && inTitle) {
      document.title_ += QString::fromUtf8(node->v.text.text);
      continue;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
      continue;
    const GumboElement &source = node->v.element;
    Element element;
    element.name = ElementName(source);
    element.parent = pending.parent;
    element.depth = pending.depth;
    element.attributes.reserve(qsizetype(source.attributes.length));
    for (unsigned int i = 0; i < source.attributes.length; ++i) {
      const auto *attribute = static_cast<const GumboAttribute *>(source.attributes.data[i]);
      element.attributes.append(
          {QString::fromUtf8(attribute->name).toLower(), QString::fromUtf8(attribute->value)});
    }
    const int index = int(document.elements_.size());
    if (titleIndex < 0 && element.name == QLatin1String("title")) {
      titleIndex = index;
      inTitle = true;
    }
    document.elements_.push_back(std::move(element));
    for (unsigned int i = source.children.length; i > 0; --i)
      stack.push_back(
          {static_cast<const GumboNode *>(source.children.data[i - 1]), index, pending.depth + 1});
  }
  // simplified() collapses runs of whitespace and trims the ends.
  document.title_ = document.title_.simplified();
  return document;
}

// Returns the first attribute with that name, or a null QString when there is none; names are
// stored lowercase, so a name with capitals never matches.
QString HtmlDocument::Attribute(const Element &element, const QString &name) {
  for (const auto &attribute : element.attributes) {
    if (attribute.first == name)
      return attribute.second;
  }
  return QString();
}

// Tells an absent attribute apart from one whose value is empty, which Attribute cannot.
bool HtmlDocument::HasAttribute(const Element &element, const QString &name) {
  for (const auto &attribute : element.attributes) {
    if (attribute.first == name)
      return true;
  }
  return false;
}

// Returns pointers into elements_ in document order; the name must be lowercase to match.
std::vector<const HtmlDocument::Element *> HtmlDocument::ElementsNamed(const QString &name) const {
  std::vector<const Element *> found;
  for (const Element &element : elements_) {
    if (element.name == name)
      found.push_back(&element);
  }
  return found;
}
